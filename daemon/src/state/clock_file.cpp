#include "state/clock_file.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "state/file_text.hpp"
#include "state/readers_copy.hpp"

namespace vb {

std::filesystem::path clock_file_path(const std::filesystem::path& data_dir) { return data_dir / "clock.json"; }

std::optional<ClockRecord> read_clock_file(const std::filesystem::path& path) {
    auto text = read_utf8_file(path);
    if (!text) {
        if (text.error() != FileReadError::missing) fmt::print(stderr, "[clock] {} does not read; starting from the wall clock\n", path.string());
        return std::nullopt;
    }
    auto record = json::from_text<ClockRecord>(*text);
    if (!record) {
        fmt::print(stderr, "[clock] {} does not parse ({}); starting from the wall clock\n", path.string(),
                   record.error().text());
        return std::nullopt;
    }
    return *record;
}

std::expected<void, std::string> write_clock_file(const std::filesystem::path& path, const ClockRecord& record) {
    std::string text = json::to_text(record, json::Layout::indented);
    if (auto written = replace_file_if_changed(path, text); !written) {
        return std::unexpected(fmt::format("clock record not written: {}", written.error().message()));
    }
    // The record has one writer and no slot: its copy follows at once.
    owe_readers_copy(path, std::move(text));
    publish_owed_readers_copies();
    return {};
}

}  // namespace vb
