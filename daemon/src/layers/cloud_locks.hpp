#pragma once
// Merging the cloud's lock document into the lock state under version and
// owner rules, and answering the cloud tasks' questions about local locks.
// Every call runs with the state's lock held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "clock/trading_clock.hpp"
#include "layers/block_layers.hpp"
#include "layers/group_locks.hpp"
#include "state/cloud_lock.hpp"
#include "state/enforcement_state.hpp"
#include "state/group_lock.hpp"

namespace vb {

// The device's own lock, for the heartbeat.
struct LocalLock {
    std::string until;  // RFC 3339, UTC
    std::string reason;
    Owner owner_user_id;
    std::optional<std::string> group;
    bool operator==(const LocalLock&) const = default;
};

// The lock still owed to the cloud.
struct PendingRelay {
    std::string reason;
    UnixSeconds until = 0;
    std::optional<std::string> group;
    bool operator==(const PendingRelay&) const = default;
};

// The account-wide lock of the owner's document. A document older than one
// already taken from the same user changes nothing. A lock of another user in
// force keeps its owner and version: the document's lock only makes it hold
// longer. Only the locking user's unlock lifts a lock, and only with a
// version above the lock's.
LayerResult apply_cloud_lock(StateSlot& slot, bool locked, std::int64_t version,
                             const std::optional<std::string>& until, const Owner& owner);

// Makes the account lock in force hold until `until` when that is later than
// its end; its owner and version stay.
LayerResult extend_account_lock(StateSlot& slot, const std::optional<std::string>& until);

// Records that a document of the owner at `version` was taken; saves.
LayerResult take_document_version(StateSlot& slot, std::int64_t version, const Owner& owner);

// One group lock of the owner's document, under the same rules as the
// account lock: versions compare only within one user, another user's lock in
// force keeps its owner (it may only hold longer), and an unlock of the same
// owner lifts a running group lock only with a version above the lock's.
LayerResult apply_group_cloud_lock(StateSlot& slot, const std::string& group, bool locked, std::int64_t version,
                                   const std::optional<std::string>& until, const Owner& owner);

// The highest version this device has taken from the owner's cloud: a
// document's, a group's, a release's or an administrator's unlock; 0 when
// none.
std::int64_t last_seen_cloud_version(const EnforcementState& state, const Owner& owner);

// Whether a group lock of the document concerns a breach this device has
// already released.
bool is_historical_group_lock(const EnforcementState& state, const std::string& group, const std::string& breach_key,
                              std::int64_t version, const Owner& owner);

LayerResult reject_historical_group_lock(StateSlot& slot, const std::string& group, std::int64_t version,
                                         const Owner& owner);

// For a document without any lock: releases the caller's breach locks that
// the caller's document showed at an earlier version. True when a breach lock
// was released.
std::expected<bool, std::string> release_breach_for_cloud_unlock(StateSlot& slot, std::int64_t version,
                                                                 const Owner& owner);

// Applies an administrator's unlock once per user and version (again when a
// target still shows a lock of that user the release does not cover).
std::expected<bool, std::string> apply_admin_unlock(StateSlot& slot, const std::optional<std::string>& group,
                                                    std::int64_t version, const Owner& owner,
                                                    const std::optional<std::string>& reason_key,
                                                    const OverrideBreachKeys& released_keys);

// Releases the owner's locks on the target groups until the next daily
// boundary: of the local locks only those the owner's document showed before
// `version`.
LayerResult unlock_groups_for_admin(StateSlot& slot, const std::optional<std::string>& group,
                                    const Owner& owner, std::int64_t version,
                                    const std::optional<std::string>& reason_key,
                                    const OverrideBreachKeys& released_keys);

// A named group (trimmed, any letter case; a Tradovate or NinjaTrader group
// stands for both of its family's groups), or every group holding a lock of
// the owner. Sorted.
std::vector<std::string> admin_unlock_targets(const EnforcementState& state, const std::optional<std::string>& group,
                                              const Owner& owner);

// The owed relay shows in the signed-in user's document at `version`: forgets
// it and, when the relay is that user's, records the acknowledgement on the
// user's locks it covers. A failed save restores both.
LayerResult acknowledge_cloud_relay(StateSlot& slot, std::int64_t version, const Owner& signed_in);

std::optional<PendingRelay> pending_cloud_relay(const EnforcementState& state, UnixSeconds time, const Owner& owner);

std::optional<LocalLock> local_lock_summary(const EnforcementState& state, const Owner& owner);

std::vector<GroupEnforcementStatus> active_lock_groups(const EnforcementState& state, UnixSeconds time);

}  // namespace vb
