#pragma once
// The data folder's tree as the installer secures it: every entry listed
// without following links, and each given rules of the installer's choosing.

#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pal {

struct TreeEntry {
    enum class Kind { folder, file, link };
    std::filesystem::path path;
    Kind kind;
};

// Every entry below `dir` (not `dir` itself), folders before what they
// hold. A link (a symbolic link, a junction or any other reparse point) is
// listed as one and not followed.
std::expected<std::vector<TreeEntry>, std::error_code> list_tree(const std::filesystem::path& dir);

enum class Protection {
    folder,       // the system and administrators anything, users read and list
    shared_file,  // the system and administrators anything, users read
    secret_file,  // the system and administrators alone
};

// Makes `path` the administrators' (Linux: the running account's) and gives
// it the rules of `protection` in place of whatever it had, none inherited
// from above. Fails on a link rather than changing what it points to.
std::expected<void, std::error_code> protect_entry(const std::filesystem::path& path, Protection protection);

}  // namespace pal
