#include "service/data_tree_plan.hpp"

#include <chrono>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/core.h>

namespace vb {
namespace {

namespace fs = std::filesystem;

// Names already taken beside a folder moved aside within the same second.
constexpr int move_aside_attempts = 10;

// The broker sessions, and a temporary copy of them left by a rewrite that
// did not finish (".session.json.<random>.tmp").
bool holds_secrets(const fs::path& path) {
    constexpr std::string_view sessions = "session.json";
    const std::string name = path.filename().string();
    if (name == sessions) return true;
    return name.starts_with("." + std::string(sessions) + ".") && name.ends_with(".tmp");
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

// Keeps the installation's own folder at `folder`, or moves what is there
// aside and makes the folder anew.
std::expected<void, std::string> make_own_folder(const fs::path& folder, std::string_view stamp,
                                                 std::vector<std::string>& said) {
    auto found = pal::inspect_folder(folder);
    if (!found) return std::unexpected(fmt::format("cannot inspect {}: {}", folder.string(), found.error().message()));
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

std::expected<std::vector<ProtectionStep>, std::string> data_tree_plan(const fs::path& data_dir,
                                                                       const std::vector<pal::TreeEntry>& entries) {
    std::vector<ProtectionStep> steps{{data_dir, pal::Protection::folder}};
    for (const pal::TreeEntry& entry : entries) {
        switch (entry.kind) {
        case pal::TreeEntry::Kind::link:
            return std::unexpected(fmt::format("the data folder holds a link, which cannot be secured: {}",
                                               entry.path.string()));
        case pal::TreeEntry::Kind::folder:
            if (entry.trusted) steps.push_back({entry.path, pal::Protection::folder});
            break;
        case pal::TreeEntry::Kind::file:
            steps.push_back(
                {entry.path, holds_secrets(entry.path) ? pal::Protection::secret_file : pal::Protection::shared_file});
            break;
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
    for (const ProtectionStep& step : *steps) {
        if (auto done = pal::protect_entry(step.path, step.protection); !done) {
            return std::unexpected(fmt::format("cannot secure {}: {}", step.path.string(), done.error().message()));
        }
    }
    return said;
}

}  // namespace vb
