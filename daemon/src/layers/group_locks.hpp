#pragma once
// The locks the service holds on broker groups: latching, promoting,
// releasing and querying breach, pending, manual and schedule locks, and the
// lock relay owed to the cloud. Every call runs with the state's lock held by
// the caller. Operations that can set a block end in `reconcile_block_layers`;
// bookkeeping ends in `save_state`.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock/trading_clock.hpp"
#include "layers/block_layers.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

using Owner = std::optional<std::string>;

// Records the lock owed to the owner's cloud unless the owner's owed lock
// ends later; other owners' relays stay as they are.
void latch_lock(EnforcementState& state, UnixSeconds release, const Owner& owner, const std::optional<std::string>& group,
                const std::optional<std::string>& reason);

// Locks the groups until the next daily boundary under the key "manual".
LayerResult apply_manual_block(StateSlot& slot, const std::vector<std::string>& groups, const Owner& owner);

// When a breach found in figures read at `read_at` ends: the first daily
// boundary after it (weekly: the first weekly one).
UnixSeconds breach_release(bool weekly, UnixSeconds read_at);

// Locks the group until the breach release of figures read at `read_at`
// unless the key is released.
LayerResult latch_breach_lock(StateSlot& slot, const std::string& group, bool weekly, const std::string& key,
                              const Owner& owner, UnixSeconds read_at);

// Records a breach that locks once the group is flat, until the same release
// as `latch_breach_lock`; sets no block.
LayerResult latch_pending_breach(StateSlot& slot, const std::string& group, bool weekly,
                                 const std::string& key, const Owner& owner, UnixSeconds read_at);

// Turns a still active pending breach into a breach lock (true), or clears a
// passed one (false).
std::expected<bool, std::string> promote_pending_breach(StateSlot& slot, const std::string& group);

struct ScheduleWindow {
    std::string reason;
    UnixSeconds end = 0;
};

// Group -> the restriction active now. Groups not named lose their schedule lock.
using ScheduleWindows = std::map<std::string, ScheduleWindow>;

LayerResult apply_schedule_locks(StateSlot& slot, const ScheduleWindows& windows, UnixSeconds now,
                                 const Owner& owner);

// Records the keys breached now; a released key stays released only while
// its rule is breached ("schedule" excepted). True when something changed.
std::expected<bool, std::string> update_observed_breach_keys(StateSlot& slot, const std::string& group,
                                                             const std::vector<std::string>& keys);

bool breach_key_suppressed(const EnforcementState& state, const std::string& group, const std::string& key);
bool breach_lock_active(const EnforcementState& state, const std::string& group);
bool pending_breach_active(const EnforcementState& state, const std::string& group);
std::optional<std::string> group_breach_key(const EnforcementState& state, const std::string& group);
// The group's block layer is in place.
bool group_lock_engaged(const EnforcementState& state, const std::string& group);
// The account-wide cloud lock is in force now.
bool cloud_lock_active(const EnforcementState& state);

// Whether the key is released on the group at `now`: suppressed, or the
// running unlock override's key.
bool key_released_at(const GroupLock& group, const std::string& key, UnixSeconds now);

}  // namespace vb
