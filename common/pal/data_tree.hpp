#pragma once
// The data folder's tree as the installer makes it its own: folders it did
// not make are moved aside rather than adopted, every entry is read without
// following links, and each one kept is given rules of the installer's
// choosing.

#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pal {

// What is at a folder's place in the tree, read without following a link.
struct FolderFound {
    enum class Kind { absent, folder, link, not_folder };
    Kind kind = Kind::absent;
    // Owned by the system, the administrators or the account running this
    // process, and open for changes (writing, deleting, changing its rules or
    // owner) to no one else: no other account can change it or hold it open
    // for changing. Only a folder can be.
    bool trusted = false;
    bool operator==(const FolderFound&) const = default;
};

std::expected<FolderFound, std::error_code> inspect_folder(const std::filesystem::path& path);

// Gives the entry itself (never what a link there points to) to the
// administrators (Linux: the running account), so that one whose rules shut
// them out can be inspected and moved aside.
std::expected<void, std::error_code> take_over_entry(const std::filesystem::path& path);

// Creates the folder `path` with the folder rules from its first moment
// (Linux: the running account's, rwxr-xr-x).
// Fails when anything, a link included, is there already: a folder is never
// adopted.
std::expected<void, std::error_code> create_protected_folder(const std::filesystem::path& path);

// Renames the entry `from` itself (a link, not what it points to) to `to`,
// beside it; fails when anything is at `to`.
std::expected<void, std::error_code> move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

struct TreeEntry {
    enum class Kind { folder, file, link };
    std::filesystem::path path;
    Kind kind;
    // For a folder, as FolderFound::trusted; files are secured in place.
    bool trusted = false;
};

// Every entry below `dir` (not `dir` itself), folders before what they
// hold. A link (a symbolic link, a junction or any other reparse point) is
// listed as one and not followed; an untrusted folder, or one whose rules
// keep this process from reading them, is listed without what it holds,
// which another account may change at any time.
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
