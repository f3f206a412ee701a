#include "service/data_tree_plan.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "state/readers_copy.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;

// Names already taken beside a folder moved aside within the same second.
constexpr int move_aside_attempts = 10;
// Tries at securing an entry the running service keeps removing and making
// again.
constexpr int protect_attempts = 5;
// The folders within folders that a moved-aside leftover may hold.
constexpr int moved_aside_depth = 32;

// The files of the data folder that users' programs read: the pipe's token
// the desktop app reads, the copies of the lock records that `--lock-status`
// reads, and the service's program. Every other file is the service's alone
// (its records, the broker sessions, the rule set, the databases with their
// logs and indexes): no user may open one, so none can hold a file the
// service must replace to keep a lock, or take a database's locks.
bool read_by_users(const fs::path& data_dir, const fs::path& file) {
    return file == data_dir / "ipc_token" || file.parent_path() == readers_folder(data_dir) ||
           file == data_dir / "bin" / staged_program_name;
}

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return fmt::format("{:%Y%m%dT%H%M%SZ}", fmt::gmtime(now));
}

// Renames `entry` beside itself under a name nothing holds yet.
std::expected<fs::path, std::string> move_aside(const fs::path& entry, std::string_view stamp) {
    std::error_code last;
    for (int attempt = 1; attempt <= move_aside_attempts; ++attempt) {
        const fs::path aside = moved_aside_path(entry, stamp, attempt);
        auto moved = pal::move_entry(entry, aside);
        if (moved) return aside;
        last = moved.error();
        if (last != std::errc::file_exists) break;
    }
    return std::unexpected(fmt::format("cannot move {} aside: {}", entry.string(), last.message()));
}

// What is at `folder`. One whose rules shut the administrators out is given
// to them first, through a handle that does not follow a link, and is never
// kept: whoever shut them out may hold it open.
std::expected<pal::FolderFound, std::string> inspect_or_take_over(const fs::path& folder,
                                                                  std::vector<std::string>& said) {
    auto found = pal::inspect_folder(folder);
    if (found) return *found;
    std::error_code failed = found.error();
    if (failed == std::errc::permission_denied) {
        auto taken = pal::take_over_entry(folder);
        if (taken) found = pal::inspect_folder(folder);
        if (taken && found) {
            said.push_back(fmt::format("[service] {} kept the administrators out and was given to them",
                                       folder.string()));
            found->trusted = false;
            return *found;
        }
        failed = taken ? found.error() : taken.error();
    }
    return std::unexpected(fmt::format(
        "cannot inspect {}: {}. Remove it, or give the administrators access to it, and install again",
        folder.string(), failed.message()));
}

// Keeps the installation's own folder at `folder`, or moves what is there
// aside and makes the folder anew.
std::expected<void, std::string> make_own_folder(const fs::path& folder, std::string_view stamp,
                                                 std::vector<std::string>& said) {
    auto found = inspect_or_take_over(folder, said);
    if (!found) return std::unexpected(found.error());
    const FolderAction action = folder_action(*found);
    if (action == FolderAction::keep) return {};
    if (action == FolderAction::move_aside_and_create) {
        auto aside = move_aside(folder, stamp);
        if (!aside) return std::unexpected(aside.error());
        said.push_back(fmt::format("[service] {} was not made by the installation and was moved aside to {}",
                                   folder.string(), aside->string()));
    }
    if (auto made = pal::create_protected_folder(folder); !made) {
        return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), made.error().message()));
    }
    return {};
}

// Whether `path` is `folder` or lies inside it.
bool inside(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// A new folder of the installation's beside `entry`, named as moved aside.
std::expected<fs::path, std::string> make_aside_folder(const fs::path& entry, std::string_view stamp) {
    std::error_code last;
    for (int attempt = 1; attempt <= move_aside_attempts; ++attempt) {
        const fs::path aside = moved_aside_path(entry, stamp, attempt);
        auto made = pal::create_protected_folder(aside);
        if (made) return aside;
        last = made.error();
        if (last != std::errc::file_exists) break;
    }
    return std::unexpected(fmt::format("cannot create a folder beside {}: {}", entry.string(), last.message()));
}

// Whether the entry is no longer there.
bool gone(const fs::path& entry) {
    const auto found = pal::inspect_folder(entry);
    return found && found->kind == pal::FolderFound::Kind::absent;
}

// Secures a listed entry of a kept tree. The running service removes some
// (a database's journal or write-ahead log, a temporary copy renamed into
// place) and makes them again: one gone has nothing left to secure, and one
// that failed as it went and is back is a new one, secured in turn.
std::expected<void, std::error_code> protect_listed(const ProtectionStep& step) {
    std::error_code failed;
    for (int attempt = 0; attempt < protect_attempts; ++attempt) {
        auto done = pal::protect_entry(step.path, step.protection);
        if (done || gone(step.path)) return {};
        failed = done.error();
    }
    return std::unexpected(failed);
}

// What was moved aside takes the rules of the folder it was moved into,
// whatever rules it had (a file open to everyone, a folder users may write
// in), each entry through a handle that does not follow links: a folder is
// secured before what it holds is listed, as the listing enters only a
// folder no other account can change. A link is left as it is, never
// followed; nothing runs from there.
std::expected<void, std::string> protect_moved_aside(const fs::path& aside) {
    for (int depth = 0; depth <= moved_aside_depth; ++depth) {
        auto entries = pal::list_tree(aside);
        if (!entries) return std::unexpected(fmt::format("cannot list {}: {}", aside.string(), entries.error().message()));
        bool entered_more = false;
        for (const pal::TreeEntry& entry : *entries) {
            if (entry.kind == pal::TreeEntry::Kind::link) continue;
            const bool folder = entry.kind == pal::TreeEntry::Kind::folder;
            auto done = pal::protect_entry(entry.path, folder ? pal::Protection::folder : pal::Protection::shared_file);
            if (!done) {
                return std::unexpected(fmt::format("cannot secure {}: {}", entry.path.string(), done.error().message()));
            }
            entered_more = entered_more || (folder && !entry.trusted);
        }
        if (!entered_more) return {};
    }
    return std::unexpected(fmt::format("cannot secure {}: it holds folders more than {} deep", aside.string(),
                                       moved_aside_depth));
}

// Moves what `bin` holds besides the program into one folder beside it,
// which then secures it all.
std::expected<void, std::string> move_leftovers_aside(const fs::path& bin, const std::vector<fs::path>& leftovers,
                                                      std::string_view stamp, std::vector<std::string>& said) {
    if (leftovers.empty()) return {};
    auto aside = make_aside_folder(bin, stamp);
    if (!aside) return std::unexpected(aside.error());
    for (const fs::path& leftover : leftovers) {
        const fs::path to = *aside / leftover.filename();
        if (auto moved = pal::move_entry(leftover, to); !moved) {
            return std::unexpected(fmt::format("cannot move {} aside: {}", leftover.string(), moved.error().message()));
        }
        said.push_back(fmt::format("[service] {} was not written by the installation and was moved aside to {}",
                                   leftover.string(), to.string()));
    }
    return protect_moved_aside(*aside);
}

}  // namespace

FolderAction folder_action(const pal::FolderFound& found) {
    switch (found.kind) {
    case pal::FolderFound::Kind::absent:
        return FolderAction::create;
    case pal::FolderFound::Kind::folder:
        if (found.trusted) return FolderAction::keep;
        break;
    case pal::FolderFound::Kind::link:
    case pal::FolderFound::Kind::not_folder:
        break;
    }
    return FolderAction::move_aside_and_create;
}

std::string fresh_program_name() { return "velbrook-daemon-" + utc_stamp() + ".exe"; }

bool is_staged_program_name(const fs::path& name) {
    const std::string text = name.string();
    if (text == staged_program_name) return true;
    constexpr std::string_view prefix = "velbrook-daemon-";
    constexpr std::string_view suffix = ".exe";
    constexpr std::size_t stamp_size = std::string_view("20261224T183000Z").size();
    if (text.size() != prefix.size() + stamp_size + suffix.size()) return false;
    if (!text.starts_with(prefix) || !text.ends_with(suffix)) return false;
    const std::string_view stamp = std::string_view(text).substr(prefix.size(), stamp_size);
    return std::ranges::all_of(stamp, [](char c) { return (c >= '0' && c <= '9') || c == 'T' || c == 'Z'; });
}

std::vector<fs::path> bin_leftovers(const fs::path& data_dir, const std::vector<pal::TreeEntry>& entries) {
    const fs::path bin = data_dir / "bin";
    std::vector<fs::path> leftovers;
    for (const pal::TreeEntry& entry : entries) {
        if (entry.path.parent_path() != bin) continue;
        if (entry.kind == pal::TreeEntry::Kind::file && is_staged_program_name(entry.path.filename())) continue;
        leftovers.push_back(entry.path);
    }
    return leftovers;
}

std::expected<std::vector<ProtectionStep>, std::string> data_tree_plan(const fs::path& data_dir,
                                                                       const std::vector<pal::TreeEntry>& entries) {
    const std::vector<fs::path> leftovers = bin_leftovers(data_dir, entries);
    std::vector<ProtectionStep> steps{{data_dir, pal::Protection::folder}};
    for (const pal::TreeEntry& entry : entries) {
        if (entry.kind == pal::TreeEntry::Kind::link) {
            return std::unexpected(fmt::format("the data folder holds a link, which cannot be secured: {}",
                                               entry.path.string()));
        }
        const bool moved_aside = std::ranges::any_of(leftovers, [&](const fs::path& leftover) {
            return inside(entry.path, leftover);
        });
        if (moved_aside) continue;
        if (entry.kind == pal::TreeEntry::Kind::file) {
            steps.push_back({entry.path, read_by_users(data_dir, entry.path) ? pal::Protection::shared_file
                                                                             : pal::Protection::secret_file});
        } else if (entry.trusted) {
            steps.push_back({entry.path, pal::Protection::folder});
        }
    }
    return steps;
}

fs::path moved_aside_path(const fs::path& path, std::string_view stamp, int attempt) {
    std::string name = fmt::format("{}.moved-aside-{}", path.filename().string(), stamp);
    if (attempt > 1) name += fmt::format("-{}", attempt);
    return path.parent_path() / name;
}

std::expected<std::vector<std::string>, std::string> prepare_install_tree(const fs::path& data_dir) {
    std::error_code ec;
    fs::create_directories(data_dir.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", data_dir.parent_path().string(), ec.message()));
    const std::string stamp = utc_stamp();
    std::vector<std::string> said;
    // The data folder first: `bin` is looked at only inside a folder that no
    // other account can change.
    for (const fs::path& folder : {data_dir, data_dir / "bin"}) {
        if (auto made = make_own_folder(folder, stamp, said); !made) return std::unexpected(made.error());
    }
    auto entries = pal::list_tree(data_dir);
    if (!entries) return std::unexpected(fmt::format("cannot list {}: {}", data_dir.string(), entries.error().message()));
    auto steps = data_tree_plan(data_dir, *entries);
    if (!steps) return std::unexpected(steps.error());
    if (auto moved = move_leftovers_aside(data_dir / "bin", bin_leftovers(data_dir, *entries), stamp, said); !moved) {
        return std::unexpected(moved.error());
    }
    for (const ProtectionStep& step : *steps) {
        if (auto done = protect_listed(step); !done) {
            return std::unexpected(fmt::format("cannot secure {}: {}", step.path.string(), done.error().message()));
        }
    }
    return said;
}

}  // namespace vb
