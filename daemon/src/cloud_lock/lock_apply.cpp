/*
 * Turns one fetched lock document into local state, and every step works from the same document
 * and sign-in. A version check comes first and can drop the document before anything has changed.
 * Short reads of the state slot then settle whether the account lock is this device's own and
 * whether positions must be flat. The lock steps run together on the state pool under one edit of
 * the slot, while the unlock and release steps follow once that hold is over. Failures of single
 * steps are logged and the later steps still run, so the caller learns only of a relay still owed.
 */
#include "cloud_lock/lock_apply.hpp"

#include <set>
#include <string>

#include <fmt/core.h>

#include "cloud_lock/debug_text.hpp"
#include "cloud_lock/heartbeat.hpp"
#include "eventlog/event_log.hpp"
#include "flatten/flat_gates.hpp"
#include "hosts/hosts_block.hpp"
#include "layers/cloud_locks.hpp"
#include "layers/own_locks.hpp"
#include "runtime/runtime.hpp"
#include "state/rule_keys.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

std::string_view log_tag(LockApplyMode mode) { return mode == LockApplyMode::poll ? "[cloud_lock] " : "[cloud_lock] event "; }

// The account-wide lock. This service's own lock coming back holds here
// already: it may only make a running account lock hold longer.
LayerResult apply_account_lock(StateSlot& slot, const CloudLock& document, bool own, const Owner& user_id) {
    // Only a locked document takes this branch; with `locked` false even an own lock goes through
    // the versioned cloud path below.
    if (own && document.locked) return extend_account_lock(slot, document.until);
    return apply_cloud_lock(slot, document.locked, document.version, document.until, user_id);
}

// Entries are independent: one that fails is logged under the caller's tag and the loop goes on to
// the next group.
void apply_group_locks(StateSlot& slot, const CloudLock& document, const Owner& user_id, std::string_view tag) {
    for (const CloudGroupLock& entry : document.groupLocks) {
        // The newer of the two versions counts as seen: document 12 with entry 9 gives 12,
        // document 12 with entry 15 gives 15.
        const std::int64_t observed = std::max(document.version, entry.version);
        // An entry without a reason, or with one that maps to no rule key, skips the history check
        // and is applied as it comes.
        const auto rule_key = entry.reason ? rule_key_for_reason(*entry.reason) : std::nullopt;
        if (rule_key && is_historical_group_lock(slot.enforcement, entry.group, *rule_key, observed, user_id)) {
            // A lock this device already released; only an unlock is taken.
            if (entry.locked) {
                // The entry is skipped even when recording the rejection fails, so a lock released
                // here does not come back because of a failed write.
                const auto rejected = reject_historical_group_lock(slot, entry.group, observed, user_id);
                if (!rejected) fmt::print(stderr, "{}historical group {} rejection failed: {}\n", tag, entry.group, rejected.error());
                continue;
            }
        }
        // The entry's own version goes in here, not the larger `observed` used for the history
        // check.
        const auto applied = apply_group_cloud_lock(slot, entry.group, entry.locked, entry.version, entry.until, user_id);
        if (!applied) fmt::print(stderr, "{}group {} apply failed: {}\n", tag, entry.group, applied.error());
    }
}

// Whether positions must be confirmed flat before the document is applied:
// a lock of another device that does not hold here yet, or a Tradovate
// group lock of another device not yet enforced here.
bool flat_gate_needed(const StateSlot& slot, const CloudLock& document, bool own, const CloudSignIn& sign_in) {
    // One clock reading serves both tests, so a lock that ends in between cannot count as running
    // for one and over for the other.
    const UnixSeconds now = clock_now();
    if (!own && document.locked && !account_lock_in_force(slot.enforcement, now)) return true;
    return tradovate_lock_awaits_flat(slot, document, sign_in.device_id, sign_in.user_id, now);
}

// The sessions whose last cycle read well and found no open position.
asio::awaitable<std::set<std::string>> quiet_sessions(const DaemonContext& context) {
    // The count of open positions is believed only with a connection and no poll error; a session
    // that failed to read is left out even when its count is 0. The mutex is held just to copy the
    // keys.
    std::set<std::string> quiet;
    auto guard = co_await context.feeds->mutex.lock();
    for (const auto& [key, entry] : context.feeds->value.feeds) {
        if (entry.connected && !entry.poll_error && entry.open_positions == 0) quiet.insert(key);
    }
    co_return quiet;
}

asio::awaitable<bool> confirm_flat(const DaemonContext& context, const CloudLock& document) {
    // The rules mutex is released before the feeds mutex is taken in `quiet_sessions`, keeping to
    // one record held at a time, and neither is held during the slow broker check.
    bool close_consent = false;
    {
        auto guard = co_await context.rules->mutex.lock();
        close_consent = context.rules->value.breach_action == BreachAction::close_then_block;
    }
    // Filled member by member: an awaited value inside a braced initializer
    // corrupted the heap under GCC's coroutines.
    CloudGateRun run;
    run.version = document.version;
    run.quiet_sessions = co_await quiet_sessions(context);
    co_return co_await run_blocking([&] { return confirm_flat_for_cloud_lock(run, close_consent, context.broker_checks); });
}

// A change of the document's `locked` since the last applied poll (the first
// one after start always counts) is logged and recorded.
void record_change(const CloudLock& document, LastLocked& last_locked) {
    // Polls that read locked, locked, unlocked leave two records, the first and the third. Group
    // locks play no part in this.
    const LastLocked now = document.locked ? LastLocked::locked : LastLocked::unlocked;
    if (now == last_locked) return;
    if (document.locked) {
        const std::string until = debug_optional(document.until);
        fmt::print(stderr, "[cloud_lock] cloud lock v{} active (until {})\n", document.version, until);
        log_event("cloud_lock", fmt::format("locked v{} until {}", document.version, until));
    } else {
        log_event("cloud_lock", fmt::format("unlocked v{}", document.version));
    }
    last_locked = now;
}

// Three outcomes: an error is logged, true records an event, and false means nothing was released
// and stays silent. The slot is given back before any of them is reported.
asio::awaitable<void> release_breach(const DaemonContext& context, const CloudLock& document, const Owner& user_id) {
    std::expected<bool, std::string> released = false;
    {
        auto slot = co_await context.state->edit();
        released = co_await run_blocking_on(state_pool(), [&] {
            return release_breach_for_cloud_unlock(*slot, document.version, user_id);
        });
    }
    if (!released) {
        fmt::print(stderr, "[cloud_lock] breach release failed: {}\n", released.error());
    } else if (*released) {
        log_event("cloud_lock", fmt::format("breach released by cloud unlock v{}", document.version));
    }
}

}  // namespace

asio::awaitable<std::optional<RelayToResend>> apply_lock_document(const DaemonContext& context,
                                                                   const CloudLock& document,
                                                                   const CloudSignIn& sign_in, LockApplyMode mode,
                                                                   LastLocked& last_locked) {
    const std::string_view tag = log_tag(mode);
    std::optional<std::string> leap;
    {
        auto slot = co_await context.state->read();
        leap = version_leap(document, last_seen_cloud_version(slot->enforcement, sign_in.user_id));
    }
    // This stands before every step with an effect, so a refused document touches neither the
    // hosts block nor the stored version, and no relay is handed back.
    if (leap) {
        fmt::print(stderr, "{}lock document refused as malformed (retaining last lock state): {}\n", tag, *leap);
        co_return std::nullopt;
    }
    const UnixSeconds fetched_at = clock_now();
    const std::vector<std::string> products = active_access_products(document, fetched_at);
    // Runs ahead of the flat gate, so access locks follow the document even when open positions
    // hold the account and group locks back. A failure here does not stop those locks.
    const auto hosts = co_await run_blocking([&] { return reconcile_access_hosts(products); });
    if (!hosts) fmt::print(stderr, "{}broker access hosts reconcile failed: {}\n", tag, hosts.error());

    bool own = false;
    bool gate = false;
    {
        auto slot = co_await context.state->read();
        // `own` is settled once, before the apply changes the slot, and the same answer later
        // serves the account lock and the relay acknowledgement. The read ends before the flat
        // check, which can take long and needs other mutexes.
        own = own_account_lock(*slot, document, sign_in.device_id, sign_in.user_id, clock_now());
        gate = flat_gate_needed(*slot, document, own, sign_in);
    }
    bool flat = true;
    if (gate) flat = co_await confirm_flat(context, document);
    // A poll that is not flat carries on instead: it skips the lock steps but still reaches the
    // administrator's unlock, the breach release and the acknowledgement.
    if (!flat && mode == LockApplyMode::event) co_return std::nullopt;

    LayerResult account = {};
    UnixSeconds acknowledged_at = fetched_at;
    {
        // One hold for the whole document: nobody sees the account lock
        // applied without its group locks.
        auto held = co_await context.state->edit();
        StateSlot& slot = *held;
        co_await run_blocking_on(state_pool(), [&] {
            if (flat) {
                account = apply_account_lock(slot, document, own, sign_in.user_id);
                apply_group_locks(slot, document, sign_in.user_id, tag);
                // Taken only when flat, so a document held back by open positions does not count
                // as applied.
                const auto saved = take_document_version(slot, document.version, sign_in.user_id);
                if (!saved) fmt::print(stderr, "{}cloud version save failed: {}\n", tag, saved.error());
            }
            if (mode == LockApplyMode::poll) acknowledged_at = clock_now();
        });
    }
    if (flat) {
        if (!account) {
            fmt::print(stderr, "{}apply failed: {}\n", tag, account.error());
        } else if (mode == LockApplyMode::poll) {
            // Reached only when the account lock was applied; after a failure `last_locked` stays
            // as it was, and a later poll that succeeds still records the change.
            record_change(document, last_locked);
        }
    }

    if (document.adminUnlock) {
        co_await handle_admin_unlock(context, *document.adminUnlock, document.unlockOverrideBreachKeys, sign_in.user_id,
                                     document.reason);
    }
    // The group list must be empty, not merely free of locked entries: a single entry with
    // `locked` false already holds the release back. `release_breach` edits the slot itself, so
    // the hold above has to be over by now.
    if (!document.locked && document.groupLocks.empty()) co_await release_breach(context, document, sign_in.user_id);
    co_return co_await acknowledge_lock_relay(context, document, own, acknowledged_at, sign_in.user_id);
}

}  // namespace vb
