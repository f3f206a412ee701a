#pragma once
// The figures of each broker group over its sessions, kept as the sessions'
// feeds change: reading a group's figures costs the same however many other
// sessions the service follows. Sums are kept in whole micro-units, each
// figure rounded once, so a group reads the same after any number of changes
// as it would summed afresh.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clock/trading_clock.hpp"
#include "state/feed_entry.hpp"

namespace vb {

// A broker group's figures over its sessions, as the rule checks see them.
// The rule checks add the week's result and the loss streak themselves.
struct GroupTotals {
    double day_pnl = 0;
    double lowest_discipline_score = 100;
    double realized_pnl = 0;
    double equity = 0;
    std::uint32_t trades = 0;
    std::uint32_t contracts = 0;
    std::uint32_t contracts_one_symbol = 0;  // the largest of the sessions'
    std::uint32_t open_positions = 0;
    std::uint32_t round_trips = 0;

    bool operator==(const GroupTotals&) const = default;
};

// One broker account of a group's sessions as the week's result and the loss
// streak read it. It is named by the broker's environment and its account id
// ("live/7", "demo/7"): the same account whatever label its session was
// connected under.
struct AccountReading {
    std::string account;
    double equity = 0;               // balance and open result; the last known balance before a first cycle
    std::optional<double> realized;  // none unless read in the trading day of the poll
    double balance = 0;              // the broker's, the day's realized result included
    // Of the account's session in the same reading: the trading day's closed
    // round trips and fills (the broker's fills name no account).
    std::uint32_t round_trips = 0;
    std::uint32_t fills = 0;
    std::uint32_t open_size = 0;  // the contracts this account holds open
    ContractNets positions;       // the same, signed, by contract
    std::map<std::string, std::uint32_t> contract_trips;  // the session's round trips of the day, by contract
    ContractTrips trip_results;                           // the same trips' results from their fills
    bool sole_account = false;    // the session lists this account alone: its fills are this account's
    bool balance_unread = false;  // `balance` is 0 for a balance that was not a number
    std::optional<double> week_realized;  // the broker's own, read in the trading day of the poll
    UnixSeconds read_at = 0;              // when the session's broker reading began
    std::int64_t read_order = 0;          // the same on this run's steady clock

    bool operator==(const AccountReading&) const = default;
};

// A money figure in whole micro-units, rounded to the nearest; beyond the
// 64-bit range the nearest end, and a figure that is not a number the lowest,
// so that no loss rule passes on it.
std::int64_t to_micro_units(double figure);

// A group's figures and its accounts, read together.
struct GroupReading {
    GroupTotals totals;
    std::vector<AccountReading> accounts;
};

class GroupLedger {
public:
    // Takes the session's figures from its entry, in the group the entry
    // names now (it leaves the group it was in).
    void update(const std::string& key, const FeedEntry& entry);
    void remove(const std::string& key);

    // The group as a poll that read the broker at `read_at` sees it: its
    // figures, and its accounts, each once, which add up to its equity.
    // Each account counts once however many sessions list it, in the latest
    // of their readings (the highest `read_order`, the first session key of
    // equals); so do the figures of a session's fills and positions, once
    // for each set of accounts sessions list (the fills name no account:
    // sessions listing different sets each count theirs, an account they
    // share in each). A reading's results of the day (P&L, trades, round
    // trips, discipline score, an account's realized result) count only when
    // it was read in the same trading day: the ended day's loss of a session
    // not read again since the boundary is not the new day's. Its balances
    // and open positions, the last known exposure, always count.
    GroupReading read(std::string_view group, UnixSeconds read_at) const;

    // The names of the groups that have a session, ascending.
    std::vector<std::string> groups() const;

private:
    // Sums of 64-bit micro-units: no number of sessions overflows them.
    __extension__ typedef __int128 Wide;

    // What one account of a session adds to its group, in micro-units.
    struct AccountShare {
        AccountReading reading;
        std::int64_t balance = 0;
        std::int64_t open = 0;
        std::int64_t realized = 0;
    };
    // What one session reads.
    struct Share {
        std::optional<UnixSeconds> day_end;  // of the trading day its figures were read in
        std::int64_t read_order = 0;
        std::string account_set;  // the accounts it lists, or its own key when it lists none
        std::uint32_t trades = 0;
        std::uint32_t contracts = 0;
        std::uint32_t one_symbol = 0;
        std::uint32_t open_positions = 0;
        std::uint32_t round_trips = 0;
        std::optional<double> discipline_score;  // none when not a number
        std::vector<AccountShare> accounts;      // each account once, the first listed
    };
    // The day's results of the readings of one trading day that count.
    struct Day {
        Wide day_pnl = 0;
        Wide realized = 0;
        std::uint32_t trades = 0;
        std::uint32_t round_trips = 0;
        std::map<double, std::uint32_t> scores;  // account sets by discipline score
        std::uint32_t readings = 0;              // accounts and account sets
    };
    // Session keys by what they list (an account, or a set of accounts).
    using Holders = std::map<std::string, std::set<std::string>, std::less<>>;
    struct Group {
        Wide equity = 0;
        std::uint32_t contracts = 0;
        std::uint32_t open_positions = 0;
        std::map<std::uint32_t, std::uint32_t> one_symbol;  // account sets by their largest one-symbol contracts
        std::map<UnixSeconds, Day> days;                    // by the day's end
        std::map<std::string, Share, std::less<>> members;  // by session key
        Holders account_holders;                            // by account name
        Holders set_holders;                                // by `Share::account_set`
    };

    static Share share_of(const std::string& key, const FeedEntry& entry);
    static const Share& latest(const Group& group, const std::set<std::string>& keys);
    static const AccountShare& account_in(const Share& share, std::string_view account);
    static void count_account(Group& group, const Share& share, const AccountShare& account, int sign);
    static void count_set(Group& group, const Share& share, int sign);
    static void forget_day_if_empty(Group& group, UnixSeconds day_end);
    template <class Count>
    static void move_holder(Group& group, Holders& holders, const std::string& held, const std::string& key, bool joins,
                            Count count);
    static void move_member(Group& group, const std::string& key, bool joins);
    static void join(Group& group, const std::string& key, Share share);
    static void leave(Group& group, const std::string& key);

    std::map<std::string, Group, std::less<>> groups_;
    std::map<std::string, std::string, std::less<>> group_of_;  // session key to group
};

}  // namespace vb
