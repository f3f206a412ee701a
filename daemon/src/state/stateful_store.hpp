#pragma once
// `stateful.json`: per broker group, the figures the breach handler needs for
// the week's result and the streak of losing trades.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace vb {

struct GroupStateful {
    std::optional<std::int64_t> week_id;
    std::optional<double> week_anchor;
    std::optional<double> last_realized;
    std::optional<std::uint32_t> last_round_trips;
    std::uint32_t loss_streak = 0;

    bool operator==(const GroupStateful&) const = default;
};

struct StatefulState {
    std::map<std::string, GroupStateful> groups;  // by group; "scope|group" in an earlier form

    bool operator==(const StatefulState&) const = default;
};

std::filesystem::path stateful_file_path();

// The stored state with the single-group form of an earlier file moved under
// "tradovate"; the default when the file cannot be read or parsed.
StatefulState load_stateful();

// The group's entry, created when missing. The figures belong to the group's
// trading, not to the signed-in account: entries an earlier form kept per
// account ("account|group") are dropped, the latest week's one (the highest
// anchor among equals) kept when the group has none.
GroupStateful& stateful_entry(StatefulState& state, std::string_view group);

// Replaces the file whole; failures are silent.
void save_stateful(const StatefulState& state);

}  // namespace vb

template <>
struct json::Record<vb::GroupStateful> {
    using R = vb::GroupStateful;
    static constexpr std::string_view name = "GroupStateful";
    static constexpr auto members = std::tuple{
        json::defaulted("week_id", &R::week_id),
        json::defaulted("week_anchor", &R::week_anchor),
        json::defaulted("last_realized", &R::last_realized),
        json::defaulted("last_round_trips", &R::last_round_trips),
        json::defaulted("loss_streak", &R::loss_streak),
    };
};

template <>
struct json::Record<vb::StatefulState> {
    static constexpr std::string_view name = "StatefulState";
    static constexpr auto members = std::tuple{json::defaulted("groups", &vb::StatefulState::groups)};
};
