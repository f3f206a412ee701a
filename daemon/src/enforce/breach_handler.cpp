#include "enforce/breach_handler.hpp"

#include <map>
#include <optional>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/core.h>

#include "broker_lock/restore_limits.hpp"
#include "cloud/lock_relay.hpp"
#include "enforce/pending_breaches.hpp"
#include "enforce/rule_checks.hpp"
#include "eventlog/event_log.hpp"
#include "figures/account_figures.hpp"
#include "figures/week_result.hpp"
#include "flatten/closing.hpp"
#include "flatten/flat_gates.hpp"
#include "layers/group_locks.hpp"
#include "runtime/runtime.hpp"
#include "state/broker_group.hpp"
#include "state/broker_lock_file.hpp"

namespace vb {
namespace {

using namespace asio::experimental::awaitable_operators;

// What every group of one call is evaluated against.
struct CallSettings {
    RuleConfig rules;
    std::int64_t week_id = 0;
    Owner owner;  // of the rule set: scopes the statistics, owns every lock latched
    bool close_consent() const { return rules.breach_action == BreachAction::close_then_block; }
};

BrokerAccess broker_access(const PollingSession& session) {
    return BrokerAccess{session.client, session.rest_base, session.token};
}

// The session's own accounts: closed with consent, else only observed.
asio::awaitable<Exposure> own_exposure(const DaemonContext& context, const PollingSession& session, bool close_consent) {
    co_return co_await run_blocking_on(broker_check_pool(), [&] {
        const BrokerAccess broker = broker_access(session);
        FindingRows& findings = context.broker_checks->findings;
        return close_consent ? consented_close(session.session_key, broker, session.account_ids, findings)
                             : observe_exposure(session.session_key, broker, session.account_ids, findings);
    });
}

asio::awaitable<bool> siblings_flat(const DaemonContext& context, const std::string& group, const PollingSession& session,
                                    bool close_consent) {
    co_return co_await run_blocking_on(broker_check_pool(), [&] {
        return confirm_siblings_flat(group, session.session_key, close_consent, context.broker_checks);
    });
}

// The statistics entries of the accounts, as they are (default when missing).
std::map<std::string, GroupStateful> account_entries(const StatefulState& state, const std::vector<AccountReading>& accounts) {
    std::map<std::string, GroupStateful> entries;
    for (const AccountReading& account : accounts) {
        const auto it = state.accounts.find(account.account);
        entries.emplace(account.account, it == state.accounts.end() ? GroupStateful{} : it->second);
    }
    return entries;
}

// Stores the accounts' updated entries, unless another poll changed one of
// them since `before` was taken: that poll counted what this one saw, and
// the next poll works from what it left. True when stored.
bool commit_account_entries(StatefulState& state, const std::map<std::string, GroupStateful>& before,
                            const StatefulState& updated) {
    for (const auto& [account, entry] : before) {
        const auto it = state.accounts.find(account);
        if ((it == state.accounts.end() ? GroupStateful{} : it->second) != entry) return false;
    }
    for (const auto& [account, entry] : before) state.accounts[account] = updated.accounts.at(account);
    return true;
}

// A new loss is marked seen in `stateful.json` only once its cooldown is
// saved in `cooldowns.json`: a crash between the two writes starts the
// cooldown again instead of losing it, and a cooldown that cannot be
// written leaves the loss to be seen, and the write tried, at the next poll.
asio::awaitable<GroupFigures> group_figures(const DaemonContext& context, const CallSettings& call,
                                            const std::string& group, UnixSeconds read_at) {
    GroupReading reading;
    {
        auto guard = co_await context.feeds->mutex.lock();
        reading = context.feeds->value.feeds.ledger().read(group, read_at);
    }
    GroupFigures figures;
    figures.totals = reading.totals;
    const std::vector<AccountReading>& accounts = reading.accounts;
    AccountsResult result;
    std::map<std::string, GroupStateful> before;
    StatefulState updated;
    {
        auto guard = co_await context.stateful->mutex.lock();
        StatefulState& stateful = context.stateful->value;
        std::vector<AccountEquity> equities;
        for (const AccountReading& account : accounts) equities.push_back(AccountEquity{account.account, account.equity});
        const bool carried = carry_group_figures(stateful, group, equities);
        before = account_entries(stateful, accounts);
        updated.accounts = before;
        result = update_account_figures(updated, accounts, call.week_id, trading_day_start(read_at));
        // Also when only the readings' order moved on, which is not saved.
        const bool commit_now = !result.new_loss && updated.accounts != before;
        if (commit_now) commit_account_entries(stateful, before, updated);
        // A streak or week's figure that did not reach the file is saved again.
        if (carried || (commit_now && result.changed) || stateful_unsaved()) (void)save_stateful(stateful);
    }
    figures.week_pnl = result.week_pnl;
    figures.loss_streak = result.loss_streak;
    if (result.new_loss || any_unsaved_cooldown(*context.cooldowns->snapshot())) {
        auto cooldowns = co_await context.cooldowns->edit();
        const auto saved = result.new_loss ? start_cooldown(*cooldowns, group, call.rules) : save_unsaved_cooldowns(*cooldowns);
        if (!saved) {
            fmt::print(stderr, "[poller] cooldown write failed for {}: {}\n", group, saved.error().message());
            co_return figures;
        }
    }
    if (result.new_loss) {
        auto guard = co_await context.stateful->mutex.lock();
        if (commit_account_entries(context.stateful->value, before, updated)) (void)save_stateful(context.stateful->value);
    }
    co_return figures;
}

// A pending breach of the session's own group is promoted once neither its
// own accounts nor a sibling show open exposure; the rules are not evaluated
// meanwhile.
asio::awaitable<void> follow_up_pending(const DaemonContext& context, const CallSettings& call,
                                        const PollingSession& session, const std::string& group) {
    if (group != session.group_key) co_return;
    auto both = own_exposure(context, session, call.close_consent()) &&
                siblings_flat(context, group, session, call.close_consent());
    const auto [own, others_flat] = co_await std::move(both);
    if (own == Exposure::open || !others_flat) co_return;
    co_await promote_pending(context, group);
}

// The first breached key that is not suppressed, or none.
std::optional<std::string> pick_breach(const EnforcementState& state, const std::string& group,
                                       const std::vector<std::string>& breached) {
    for (const auto& key : breached) {
        if (!breach_key_suppressed(state, group, key)) return key;
    }
    return std::nullopt;
}

// Whether figures read at `read_at` still belong to the running trading day
// (week, for a weekly rule). A breach in figures of a day that has ended
// since would lock the new day, and close its positions, for the last
// day's trading; the next poll reads the new day's figures.
bool figures_current(bool weekly, UnixSeconds read_at) { return clock_now() < breach_release(weekly, read_at); }

// Whether the group may be locked now: neither the session's own Tradovate
// accounts nor, for a Tradovate group, another stored session of the group
// show open exposure; exposure that cannot be read holds nothing back. Other
// brokers' groups are flat without a broker call. The own accounts and the
// other sessions are asked at once.
asio::awaitable<bool> flatness_gates(const DaemonContext& context, const CallSettings& call, const PollingSession& session,
                                     const std::string& group) {
    if (!is_tradovate_group(group)) co_return true;
    if (group != session.group_key) co_return co_await siblings_flat(context, group, session, call.close_consent());
    auto both = own_exposure(context, session, call.close_consent()) &&
                siblings_flat(context, group, session, call.close_consent());
    const auto [own, others_flat] = co_await std::move(both);
    const bool own_flat = own != Exposure::open;
    co_await run_blocking([&] {
        set_flatten_verified(session.session_key, own == Exposure::flat);
        if (!own_flat) {
            log_event("flatten", fmt::format("{}: positions not confirmed flat — breach remains pending", group));
        }
    });
    co_return own_flat && others_flat;
}

void record_breach(const std::string& key, const std::string& group, const GroupFigures& figures) {
    const std::string detail = breach_detail(group, figures);
    fmt::print(stderr, "[poller] rule breached ({}: {}) — block applied\n", key, detail);
    log_event("rule_breach", detail, figures.totals.day_pnl, key);
}

asio::awaitable<void> enforce_group(const DaemonContext& context, const CallSettings& call,
                                    const PollingSession& session, const std::string& group) {
    const GroupFigures figures = co_await group_figures(context, call, group, session.read_at);

    bool pending = false;
    {
        auto slot = co_await context.state->read();
        pending = pending_breach_active(slot->enforcement, group);
    }
    if (pending) {
        co_await follow_up_pending(context, call, session, group);
        co_return;
    }
    if (!call.rules.active) co_return;

    const std::vector<std::string> breached = breached_rule_keys(call.rules, figures);
    std::optional<std::string> key;
    {
        auto slot = co_await context.state->edit();
        const auto observed = update_observed_breach_keys(*slot, group, breached);
        if (!observed) fmt::print(stderr, "[poller] failed to re-arm compliant breach for {}: {}\n", group, observed.error());
        key = pick_breach(slot->enforcement, group, breached);
    }
    if (!key) co_return;
    const bool weekly = is_weekly_breach_key(*key);
    if (!figures_current(weekly, session.read_at)) co_return;

    {
        // Asked again under a fresh lock: another poller may have latched
        // the group in between.
        auto slot = co_await context.state->edit();
        const EnforcementState& state = slot->enforcement;
        if (breach_key_suppressed(state, group, *key)) co_return;
        if (breach_lock_active(state, group)) {
            if (group_breach_key(state, group) != key) {
                const auto latched =
                    latch_pending_breach(*slot, group, weekly, *key, call.owner, session.read_at);
                if (!latched) fmt::print(stderr, "[poller] failed to latch historical breach for {}: {}\n", group, latched.error());
            }
            co_return;
        }
    }

    const bool flat = co_await flatness_gates(context, call, session, group);

    {
        auto slot = co_await context.state->edit();
        if (!figures_current(weekly, session.read_at)) co_return;
        if (!flat) {
            const auto deferred = latch_pending_breach(*slot, group, weekly, *key, call.owner, session.read_at);
            if (!deferred) fmt::print(stderr, "[poller] defer breach failed for {}: {}\n", group, deferred.error());
            co_return;
        }
        const auto latched = latch_breach_lock(*slot, group, weekly, *key, call.owner, session.read_at);
        if (!latched) {
            fmt::print(stderr, "[poller] auto-block failed for {}: {}\n", group, latched.error());
            co_return;
        }
    }
    const auto relayed = co_await relay_local_lock(context);
    if (!relayed) fmt::print(stderr, "[poller] immediate rule-breach relay failed; durable retry armed: {}\n", relayed.error());
    record_breach(*key, group, figures);
}

}  // namespace

void position_limit_step(const DaemonContext& context, const PollingSession& session) {
    if (!is_tradovate_group(session.group_key)) return;
    const GroupLockView view = group_lock_view(context.state->snapshot()->enforcement, session.group_key);
    restore_position_limits(session.session_key, view, broker_access(session), session.account_ids,
                            context.broker_checks->findings);
}

asio::awaitable<void> enforce_group_rules(DaemonContext context, const PollingSession& session) {
    CallSettings call;
    {
        auto guard = co_await context.rules->mutex.lock();
        call.rules = context.rules->value;
    }
    call.week_id = trading_week_id(clock_now());
    std::vector<std::string> groups;
    {
        auto guard = co_await context.feeds->mutex.lock();
        groups = context.feeds->value.feeds.ledger().groups();
    }
    {
        auto guard = co_await context.rules_owner->mutex.lock();
        call.owner = context.rules_owner->value;
    }
    for (const auto& group : groups) co_await enforce_group(context, call, session, group);
}

}  // namespace vb
