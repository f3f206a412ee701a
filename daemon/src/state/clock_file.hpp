#pragma once
// `clock.json`: the service's time and the wall clock as last read, so that
// a restart goes on from them (see resume_clock).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "clock/trading_clock.hpp"
#include "json/record.hpp"

namespace vb {

std::filesystem::path clock_file_path(const std::filesystem::path& data_dir);

// The record in the file; none when there is no file or it does not read.
std::optional<ClockRecord> read_clock_file(const std::filesystem::path& path);

std::expected<void, std::string> write_clock_file(const std::filesystem::path& path, const ClockRecord& record);

}  // namespace vb

template <>
struct json::Record<vb::ClockRecord> {
    static constexpr std::string_view name = "ClockRecord";
    static constexpr auto members = std::tuple{
        json::required("guarded", &vb::ClockRecord::guarded),
        json::required("wall", &vb::ClockRecord::wall),
        json::defaulted("since_boot_ms", &vb::ClockRecord::since_boot_ms),
    };
};
