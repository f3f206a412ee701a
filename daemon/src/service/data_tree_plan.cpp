#include "service/data_tree_plan.hpp"

#include <string_view>

#include <fmt/core.h>

namespace vb {
namespace {

namespace fs = std::filesystem;

// The broker sessions, and a temporary copy of them left by a rewrite that
// did not finish (".session.json.<random>.tmp").
bool holds_secrets(const fs::path& path) {
    constexpr std::string_view sessions = "session.json";
    const std::string name = path.filename().string();
    if (name == sessions) return true;
    return name.starts_with("." + std::string(sessions) + ".") && name.ends_with(".tmp");
}

}  // namespace

std::expected<std::vector<ProtectionStep>, std::string> data_tree_plan(const fs::path& data_dir,
                                                                       const std::vector<pal::TreeEntry>& entries) {
    std::vector<ProtectionStep> steps{{data_dir, pal::Protection::folder}};
    for (const pal::TreeEntry& entry : entries) {
        switch (entry.kind) {
        case pal::TreeEntry::Kind::link:
            return std::unexpected(fmt::format("the data folder holds a link, which cannot be secured: {}",
                                               entry.path.string()));
        case pal::TreeEntry::Kind::folder:
            steps.push_back({entry.path, pal::Protection::folder});
            break;
        case pal::TreeEntry::Kind::file:
            steps.push_back(
                {entry.path, holds_secrets(entry.path) ? pal::Protection::secret_file : pal::Protection::shared_file});
            break;
        }
    }
    return steps;
}

std::expected<void, std::string> secure_data_tree(const fs::path& data_dir) {
    auto entries = pal::list_tree(data_dir);
    if (!entries) return std::unexpected(fmt::format("cannot list {}: {}", data_dir.string(), entries.error().message()));
    auto steps = data_tree_plan(data_dir, *entries);
    if (!steps) return std::unexpected(steps.error());
    for (const ProtectionStep& step : *steps) {
        if (auto done = pal::protect_entry(step.path, step.protection); !done) {
            return std::unexpected(fmt::format("cannot secure {}: {}", step.path.string(), done.error().message()));
        }
    }
    return {};
}

}  // namespace vb
