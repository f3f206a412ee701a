#include "tradovate/feed_poller.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "broker_api/broker_hosts.hpp"
#include "enforce/breach_handler.hpp"
#include "runtime/runtime.hpp"
#include "state/account_cache.hpp"
#include "state/broker_group.hpp"
#include "state/session_store.hpp"
#include "tradovate/connection_publish.hpp"
#include "tradovate/fills_report.hpp"
#include "tradovate/poll_cycle.hpp"
#include "tradovate/poll_timing.hpp"

namespace vb {
namespace {

using namespace std::chrono_literals;

// What the task keeps for its whole life.
struct PollerState {
    DaemonContext context;
    std::string session_key;
    Auth auth;
    std::uint64_t generation = 0;
    std::string broker;
    bool demo = false;
    std::string group_key;
    BrokerBases bases;
    std::unique_ptr<http::Client> client;
    AccessTokenCache token_cache;
    std::optional<std::vector<RoundTrip>> trip_history;  // of the fills report, once one was read
    // When the fills report may be asked for again: after an answer that
    // the broker does not serve it, not before a back-off.
    std::chrono::steady_clock::time_point report_due{};
    // What the account cache was last given: an unchanged list needs no
    // blocking thread to find it unchanged.
    std::optional<std::vector<AccountSnapshot>> cached_accounts;
    // Raised when any feed entry is removed or replaced.
    std::shared_ptr<ChangeSignal> departures;
    // The lots held into the trading day starting at `day_lots_day`, as its
    // first good cycle read them: a fill the position list shows before the
    // fill list does would read as one held into the day in a later cycle.
    std::optional<UnixSeconds> day_lots_day;
    ContractNets day_lots;
};

// A good cycle with the token it used.
struct GoodCycle {
    CycleResult result;
    std::string token;
    Auth working_auth;
    bool limits_stepped = false;  // the position-limit step ran with the cycle

    std::vector<std::int64_t> account_ids() const {
        std::vector<std::int64_t> ids;
        for (const auto& account : result.broker_accounts) ids.push_back(account.id);
        return ids;
    }
};

// How long a fills report the broker does not serve waits before it is
// asked for again.
constexpr auto report_back_off = std::chrono::minutes(10);

// What the recording of a good cycle read of the entry.
struct RecordedEntry {
    bool fresh_connect = false;
    SessionOrigin origin = SessionOrigin::confirmed;
    std::optional<std::string> owner_user_id;
};

UnixSeconds system_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs `change` on the entry when it still belongs to this poller; false
// (nothing changed) when it is gone or newer.
template <class Change>
asio::awaitable<bool> with_own_entry(PollerState& poller, Change change) {
    auto guard = co_await poller.context.feeds->mutex.lock();
    auto& feeds = poller.context.feeds->value.feeds;
    const auto entry = feeds.find(poller.session_key);
    if (entry == feeds.end() || entry->second.generation != poller.generation) co_return false;
    co_return feeds.change(poller.session_key, change);
}

// A password session as spawned; an OAuth session with the token the session
// store holds now (refreshed by the cloud's connection sync), else its own.
Auth working_auth(const PollerState& poller) {
    const auto* oauth = std::get_if<OAuthAuth>(&poller.auth);
    if (oauth == nullptr) return poller.auth;
    OAuthAuth working = *oauth;
    if (auto stored = stored_access_token(poller.session_key)) working.access_token = std::move(*stored);
    return working;
}

PollingSession polling_session(const PollerState& poller, const GoodCycle& cycle) {
    return PollingSession{*poller.client,    poller.bases.rest,   cycle.token,           cycle.account_ids(),
                          poller.group_key, poller.session_key, cycle.result.read_at};
}

// Asks for the report's history until one account is reported; an answer
// that the broker does not serve it waits for the back-off.
void read_trip_history(PollerState& poller, const GoodCycle& cycle) {
    if (poller.trip_history || std::chrono::steady_clock::now() < poller.report_due) return;
    const auto& accounts = cycle.result.broker_accounts;
    FillsReport report = request_fills_report(*poller.client, poller.bases.report, cycle.token, accounts, system_now());
    if (report.reported > 0 || accounts.empty()) {
        poller.trip_history = std::move(report.trips);
    } else if (report.not_served > 0) {
        poller.report_due = std::chrono::steady_clock::now() + report_back_off;
    }
}

// The cycle's broker work, on one thread of the poll pool from the token to
// the session's position-limit step: the fills report while it is due and
// the step go with the cycle that needs them, so a cycle costs one trip to
// the pool and back. The step waits for the entry's check when a session
// was removed or replaced meanwhile: it may have been this one, whose
// broker-lock record the step must not write again.
std::expected<GoodCycle, CycleFailure> run_cycle(PollerState& poller) {
    const std::uint64_t departures_seen = poller.departures->current();
    Auth auth = working_auth(poller);
    const auto token = request_access_token(*poller.client, auth, poller.token_cache);
    if (!token) return std::unexpected(CycleFailure{CycleFailureKind::token, token.error()});
    const std::int64_t read_order = std::chrono::steady_clock::now().time_since_epoch().count();
    const UnixSeconds now = clock_now();
    const bool lots_known = poller.day_lots_day == trading_day_start(now);
    auto result = poll_broker(*poller.client, poller.bases.rest, *token, now, lots_known ? &poller.day_lots : nullptr);
    if (!result) return std::unexpected(std::move(result.error()));
    poller.day_lots_day = trading_day_start(now);
    poller.day_lots = result->held_into_day;
    result->read_order = read_order;
    GoodCycle cycle{std::move(*result), *token, std::move(auth)};
    read_trip_history(poller, cycle);
    if (poller.departures->current() == departures_seen) {
        position_limit_step(poller.context, polling_session(poller, cycle));
        cycle.limits_stepped = true;
    }
    return cycle;
}

// The session's trips: the report's history merged with the cycle's.
std::vector<RoundTrip> session_trips(const PollerState& poller, const GoodCycle& cycle) {
    if (!poller.trip_history) return cycle.result.trips;
    return merge_trips(*poller.trip_history, cycle.result.trips);
}

void write_cycle(FeedEntry& entry, const CycleResult& result, std::vector<AccountSnapshot> accounts,
                 std::vector<RoundTrip> trips) {
    entry.connected = true;
    entry.authenticated = true;
    entry.figures_read_at = result.read_at;
    entry.figures_read_order = result.read_order;
    entry.realized_pnl = result.realized_pnl;
    entry.open_pnl = result.open_pnl;
    entry.psi = result.stats.psi;
    entry.win_rate = result.stats.win_rate;
    entry.risk_reward = result.stats.risk_reward;
    entry.round_trip_count = result.stats.round_trips;
    entry.round_trips_by_contract = trip_counts(result.todays_trips);
    entry.trip_results_by_contract = result.todays_trips;
    entry.consecutive_losses = result.stats.consecutive_losses;
    entry.trade_count = result.trade_count;
    entry.contracts = result.positions.contracts;
    entry.max_symbol_contracts = result.positions.max_symbol_contracts;
    entry.open_positions = result.positions.open_positions;
    entry.accounts = std::move(accounts);
    entry.account_results = result.account_results;
    entry.trips = std::move(trips);
    entry.poll_error.reset();
}

// False when the entry is gone or newer: the task ends.
asio::awaitable<bool> after_good_cycle(PollerState& poller, GoodCycle cycle) {
    std::vector<AccountSnapshot> accounts = cycle.result.accounts;
    for (auto& account : accounts) {
        account.login = poller.session_key;
        account.broker = poller.broker;
        account.demo = poller.demo;
    }
    std::vector<RoundTrip> trips = session_trips(poller, cycle);

    RecordedEntry recorded;
    const bool owned = co_await with_own_entry(poller, [&](FeedEntry& entry) {
        write_cycle(entry, cycle.result, accounts, std::move(trips));
        recorded = RecordedEntry{entry.fresh_connect, entry.origin, entry.owner_user_id};
    });
    if (!owned) co_return false;

    // The broker checks of locks read this session with the token that just
    // worked instead of signing it in again.
    if (std::holds_alternative<PasswordAuth>(cycle.working_auth)) {
        poller.context.broker_checks->tokens.keep(poller.session_key, cycle.token);
    }
    if (!cycle.limits_stepped) {
        co_await run_blocking_on(broker_check_pool(),
                                 [&] { position_limit_step(poller.context, polling_session(poller, cycle)); });
    }
    // The rules see the figures first: the account cache and the cloud's
    // word on a new connection can wait, a breach's lock should not.
    co_await enforce_group_rules(poller.context, polling_session(poller, cycle));

    if (poller.cached_accounts != accounts) {
        co_await run_blocking([&] {
            cache_accounts(poller.session_key, accounts);
        });
        poller.cached_accounts = std::move(accounts);
    }
    if (const auto* oauth = std::get_if<OAuthAuth>(&cycle.working_auth);
        oauth != nullptr && recorded.origin == SessionOrigin::local_pending) {
        ConnectionToPublish connection{poller.session_key, poller.broker,          poller.demo,
                                       oauth->access_token, recorded.fresh_connect, poller.generation,
                                       recorded.owner_user_id};
        co_await publish_connection(poller.context, std::move(connection));
    }
    co_return true;
}

// A failed cycle's text reaches the user through the feed reply. Figures
// the rules cannot read are also logged, once while the text stays the same:
// enforcement is blind for that session until they read again.
asio::awaitable<bool> after_failed_cycle(PollerState& poller, const CycleFailure& failure) {
    if (failure.kind == CycleFailureKind::token) poller.token_cache.token.reset();
    bool first_report = false;
    const bool owned = co_await with_own_entry(poller, [&](FeedEntry& entry) {
        if (failure.kind == CycleFailureKind::token) {
            entry.connected = false;
            entry.authenticated = false;
        }
        first_report = entry.poll_error != failure.text;
        entry.poll_error = failure.text;
    });
    if (owned && first_report && failure.kind == CycleFailureKind::figures) {
        fmt::print(stderr, "[poller] poll of {} failed, rules not checked: {}\n", poller.session_key, failure.text);
    }
    co_return owned;
}

// Whether the entry is still this poller's; changes nothing.
asio::awaitable<bool> owns_entry(PollerState& poller) {
    auto guard = co_await poller.context.feeds->mutex.lock();
    const auto& feeds = poller.context.feeds->value.feeds;
    const auto entry = feeds.find(poller.session_key);
    co_return entry != feeds.end() && entry->second.generation == poller.generation;
}

// Sleeps a second, then waits until the quiet wait has passed since the
// pause began or the network watch reports broker traffic. Only an event
// wakes it meanwhile: the traffic, or an entry removed or replaced, which
// ends the task when it was this poller's. False when the entry is gone or
// newer.
asio::awaitable<bool> pause(PollerState& poller, std::uint64_t& seen, std::chrono::seconds quiet) {
    const auto deadline = asio::steady_timer::clock_type::now() + quiet;
    asio::steady_timer sleep(co_await asio::this_coro::executor, 1s);
    co_await sleep.async_wait(asio::use_awaitable);
    ChangeSignal& traffic = poller.context.netwatch->changes;
    ChangeSignal& departures = *poller.departures;
    // Each turn follows an event or the deadline.
    while (true) {
        const std::uint64_t departures_seen = departures.current();
        if (!co_await owns_entry(poller)) co_return false;
        if (traffic.current() != seen) {
            seen = traffic.current();
            co_return true;
        }
        if (asio::steady_timer::clock_type::now() >= deadline) co_return true;
        const ChangeSignal::Seen watched[] = {{traffic, seen}, {departures, departures_seen}};
        co_await ChangeSignal::wait_any_change_until(watched, deadline);
    }
}

}  // namespace

asio::awaitable<void> feed_poller_task(DaemonContext context, std::string session_key, Auth auth,
                                       std::uint64_t generation) {
    PollerState poller;
    poller.context = std::move(context);
    poller.session_key = std::move(session_key);
    poller.auth = std::move(auth);
    poller.generation = generation;
    poller.broker = auth_broker(poller.auth);
    poller.demo = auth_demo(poller.auth);
    poller.group_key = broker_group_key(poller.broker, poller.demo);
    poller.bases = broker_bases(poller.demo);
    auto client = make_broker_client();
    if (!client) {
        co_await with_own_entry(poller, [&](FeedEntry& entry) { entry.poll_error = fmt::format("http client: {}", client.error()); });
        co_return;
    }
    poller.client = std::move(*client);
    {
        auto guard = co_await poller.context.feeds->mutex.lock();
        poller.departures = poller.context.feeds->value.feeds.departures();
    }
    std::uint64_t seen = poller.context.netwatch->changes.current();

    const std::chrono::seconds interval = quiet_poll_interval();
    std::chrono::seconds quiet = first_quiet_wait(poller.generation, interval);
    while (true) {
        auto cycle = co_await run_blocking_on(broker_poll_pool(), [&] { return run_cycle(poller); });
        const bool owned = cycle ? co_await after_good_cycle(poller, std::move(*cycle))
                                 : co_await after_failed_cycle(poller, cycle.error());
        if (!owned) co_return;
        if (!co_await pause(poller, seen, quiet)) co_return;
        quiet = interval;
    }
}

}  // namespace vb
