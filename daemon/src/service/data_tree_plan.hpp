#pragma once
// What the installation does to the data folder: it makes the folder and
// `bin` itself, or keeps those of an earlier installation; whatever else
// made them is moved aside whole, never secured in place, since its maker may
// hold it open and change it again afterwards. The files kept get rules of
// the installation's own, and those that hold secrets are kept from the
// machine's users.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pal/data_tree.hpp"

namespace vb {

enum class FolderAction { keep, create, move_aside_and_create };

// The data folder or `bin`, from what was found at its place: a trusted
// folder is kept; anything else (a folder another account owns or may
// change, a link, a file) is moved aside and the folder made anew.
FolderAction folder_action(const pal::FolderFound& found);

struct ProtectionStep {
    std::filesystem::path path;
    pal::Protection protection;
    bool operator==(const ProtectionStep&) const = default;
};

// The steps for a kept `data_dir` and its listed entries, the folder itself
// first. A folder inside that the installation did not make is left as it
// is, neither secured nor entered: the service keeps nothing there. A link
// anywhere in the tree cannot be secured (its rules would be the target's):
// the error names it.
std::expected<std::vector<ProtectionStep>, std::string> data_tree_plan(const std::filesystem::path& data_dir,
                                                    const std::vector<pal::TreeEntry>& entries);

// The name beside `path` that it is moved aside to: "<name>.moved-aside-<stamp>",
// and "-<attempt>" after it from the second attempt on.
std::filesystem::path moved_aside_path(const std::filesystem::path& path, std::string_view stamp, int attempt);

// Makes the data folder and its `bin` the installation's, then secures the
// entries a kept tree holds; the first failure stops it, naming the entry. Returns the
// lines that say what was moved aside.
std::expected<std::vector<std::string>, std::string> prepare_install_tree(const std::filesystem::path& data_dir);

}  // namespace vb
