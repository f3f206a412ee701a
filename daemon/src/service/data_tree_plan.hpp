#pragma once
// What the installation does to the data folder: the folder, `bin` and every
// entry in them become the installation's, whoever made them, with rules of
// its own; the files that hold secrets are kept from the machine's users.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "pal/data_tree.hpp"

namespace vb {

struct ProtectionStep {
    std::filesystem::path path;
    pal::Protection protection;
    bool operator==(const ProtectionStep&) const = default;
};

// The steps for `data_dir` and its listed entries, the folder itself first.
// A link anywhere in the tree cannot be secured (its rules would be the
// target's): the error names it.
std::expected<std::vector<ProtectionStep>, std::string> data_tree_plan(const std::filesystem::path& data_dir,
                                                                       const std::vector<pal::TreeEntry>& entries);

// Lists the tree, then secures each entry as planned; the first failure
// stops it, naming the entry.
std::expected<void, std::string> secure_data_tree(const std::filesystem::path& data_dir);

}  // namespace vb
