#pragma once
// What the installation does to the data folder: it makes the folder and
// `bin` itself, or keeps those of an earlier installation; whatever else
// made them is moved aside whole, never secured in place, since its maker may
// hold it open and change it again afterwards. The files kept get rules of
// the installation's own: users may read the few their programs read, and
// no other.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pal/data_tree.hpp"

namespace vb {

// The one file the installation writes in `bin`: the service's program.
inline constexpr std::string_view staged_program_name = "velbrook-daemon.exe";

// The name the program is staged under instead while another program holds
// velbrook-daemon.exe open: "velbrook-daemon-<UTC time>.exe".
std::string fresh_program_name();

// Whether `name` is one the installation stages the program under.
bool is_staged_program_name(const std::filesystem::path& name);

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

// What `bin` holds besides the programs the installation writes there: every
// entry directly in it but a file named as a staged program. The loader looks
// in the program's folder first, so a library left there by anyone (an older
// installation, an administrator's mistake) would run in the service.
std::vector<std::filesystem::path> bin_leftovers(const std::filesystem::path& data_dir,
                                                 const std::vector<pal::TreeEntry>& entries);

// The steps for a kept `data_dir` and its listed entries, the folder itself
// first; the leftovers of `bin` and what they hold are left out, as they are
// moved aside. A folder inside that the installation did not make is left as
// it is, neither secured nor entered: the service keeps nothing there. A link
// anywhere in the tree cannot be secured (its rules would be the target's):
// the error names it.
std::expected<std::vector<ProtectionStep>, std::string> data_tree_plan(const std::filesystem::path& data_dir,
                                                    const std::vector<pal::TreeEntry>& entries);

// The name beside `path` that it is moved aside to: "<name>.moved-aside-<stamp>",
// and "-<attempt>" after it from the second attempt on.
std::filesystem::path moved_aside_path(const std::filesystem::path& path, std::string_view stamp, int attempt);

// Makes the data folder and its `bin` the installation's, moves the leftovers
// of a kept `bin` aside into one folder beside it, whose rules all they hold
// then takes, then secures the entries a kept tree holds (one gone since the
// listing is done); the first failure stops it, naming the entry. Returns the
// lines that say what was moved aside.
std::expected<std::vector<std::string>, std::string> prepare_install_tree(const std::filesystem::path& data_dir);

}  // namespace vb
