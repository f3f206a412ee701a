#pragma once
// `stateful.json`: per broker account, the figures the breach handler needs
// for the week's result and the streak of losing trades. An account is named
// by what the broker answers (its environment and account id), never by the
// group label a connect request gave its session, so a new label starts
// neither a new week nor a new streak. Earlier forms kept the figures per
// broker group; they are carried over to the group's accounts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json/record.hpp"

namespace vb {

struct GroupStateful {
    std::optional<std::int64_t> week_id;
    std::optional<double> week_anchor;  // the equity (balance and open result) the week is measured from
    std::optional<double> last_realized;   // the trading day's realized result at the last reading
    std::optional<std::int64_t> last_day;  // the trading day (its start) `last_realized` was read in
    // The day's realized result when its last trade was counted (at the day's
    // start, before any).
    std::optional<double> realized_at_close;
    std::optional<std::uint32_t> last_round_trips;  // the day's round trips at the last reading
    std::optional<std::uint32_t> fills_at_close;    // the day's fills when the last trade was counted
    std::uint32_t closes_ahead = 0;  // trades counted from their cash result whose round trips are not listed yet
    // The last trade was counted at its close before its cash result came:
    // the next result read is its, until the account's next close.
    bool result_due = false;
    bool result_in_balance = false;  // that trade is of an ended day: the balance shows its result
    std::optional<std::uint32_t> last_open_size;  // the account's open contracts at the last reading
    // By contract (decimal id) at the last reading: the account's signed
    // positions and the day's round trips listed (none in an earlier form).
    std::map<std::string, std::int64_t> positions;  // as `ContractNets`
    std::optional<std::map<std::string, std::uint32_t>> contract_trips;
    // Trips a position closed whose round trips are not listed yet.
    std::map<std::string, std::uint32_t> trips_ahead;
    std::uint32_t loss_streak = 0;
    double week_cash = 0;                // cash moved in (out, below 0) since the anchor: no trading result
    double week_open = 0;                // the open result within the anchor: a lot carried into the week
    std::optional<double> last_balance = std::nullopt;  // the last balance that was read
    // The day's realized result and the trading day read with `last_balance`;
    // an earlier form read it with `last_realized`.
    std::optional<double> balance_realized = std::nullopt;
    std::optional<std::int64_t> balance_day = std::nullopt;
    // The open result of the last reading and the trading week it was read
    // in: a week first read after it began is measured from it.
    std::optional<double> last_open = std::nullopt;
    std::optional<std::int64_t> last_open_week = std::nullopt;
    // The broker's week figure at the last reading that answered one this
    // week, and that week: its move tells an ended day's unread rest from cash.
    std::optional<double> last_week_figure = std::nullopt;
    std::optional<std::int64_t> week_figure_week = std::nullopt;
    // The `read_order` of the last reading the figures follow. Not saved: it
    // orders this run's readings, and a new run starts from the next one.
    std::int64_t read_order = 0;

    bool operator==(const GroupStateful&) const = default;
};

struct StatefulState {
    // By group ("scope|group" in an earlier form): only what earlier forms
    // kept, until it is carried over to the group's accounts.
    std::map<std::string, GroupStateful> groups;
    std::map<std::string, GroupStateful> accounts;  // by account ("live/7", "demo/7")

    bool operator==(const StatefulState&) const = default;
};

std::filesystem::path stateful_file_path();

// The stored state with the single-group form of an earlier file moved under
// "tradovate"; the default when the file cannot be read or parsed.
StatefulState load_stateful();

// The account's entry, created when missing.
GroupStateful& stateful_entry(StatefulState& state, const std::string& account);

// One account of a group as it reads now.
struct AccountEquity {
    std::string account;
    double equity = 0;
};

// Moves what an earlier form kept for `group` to those of its accounts that
// have no entry yet, so that neither the week nor the streak starts afresh:
// each gets the week and the streak, and the first of them the week's anchor
// less the others' equity (they are anchored at it), so the group's week
// result reads as it did. The group's entries are then gone, the ones an
// even earlier form kept per signed-in account ("account|group") too: the
// group entry outranks those, else the latest week's (the highest anchor
// among equals) is taken. Without accounts nothing moves: the figures wait
// for the group's accounts to be known. True when the state changed.
bool carry_group_figures(StatefulState& state, std::string_view group, const std::vector<AccountEquity>& accounts);

// Replaces the file whole. A failure is logged and returned, and the store
// then counts as unsaved until a later save succeeds.
std::expected<void, std::error_code> save_stateful(const StatefulState& state);

// The last save of the figures failed: the loss streak and the week's
// figures in memory are not in the file, and the next pass saves them again.
bool stateful_unsaved();

}  // namespace vb

template <>
struct json::Record<vb::GroupStateful> {
    using R = vb::GroupStateful;
    static constexpr std::string_view name = "GroupStateful";
    static constexpr auto members = std::tuple{
        json::defaulted("week_id", &R::week_id),
        json::defaulted("week_anchor", &R::week_anchor),
        json::defaulted("last_realized", &R::last_realized),
        json::defaulted("last_day", &R::last_day),
        json::defaulted("realized_at_close", &R::realized_at_close),
        json::defaulted("last_round_trips", &R::last_round_trips),
        json::defaulted("fills_at_close", &R::fills_at_close),
        json::defaulted("closes_ahead", &R::closes_ahead),
        json::defaulted("result_due", &R::result_due),
        json::defaulted("result_in_balance", &R::result_in_balance),
        json::defaulted("last_open_size", &R::last_open_size),
        json::defaulted("positions", &R::positions),
        json::defaulted("contract_trips", &R::contract_trips),
        json::defaulted("trips_ahead", &R::trips_ahead),
        json::defaulted("loss_streak", &R::loss_streak),
        json::defaulted("week_cash", &R::week_cash),
        json::defaulted("week_open", &R::week_open),
        json::defaulted("last_balance", &R::last_balance),
        json::defaulted("balance_realized", &R::balance_realized),
        json::defaulted("balance_day", &R::balance_day),
        json::defaulted("last_open", &R::last_open),
        json::defaulted("last_open_week", &R::last_open_week),
        json::defaulted("last_week_figure", &R::last_week_figure),
        json::defaulted("week_figure_week", &R::week_figure_week),
    };
};

template <>
struct json::Record<vb::StatefulState> {
    static constexpr std::string_view name = "StatefulState";
    static constexpr auto members = std::tuple{json::defaulted("groups", &vb::StatefulState::groups),
                                               json::defaulted("accounts", &vb::StatefulState::accounts)};
};
