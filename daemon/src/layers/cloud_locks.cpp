/*
 * Folds the lock decisions of a user's cloud document into the enforcement state and answers
 * questions about the locks held there. The changing calls edit `slot.enforcement` in place after
 * comparing the incoming version with those recorded for the same user, then finish in
 * `reconcile_block_layers` or `save_state`, so an error can come back with memory already changed.
 * Relay acknowledgement ties the two directions together: `acknowledge_cloud_relay` marks the
 * local locks a document has shown, and an unlock lifts a running local lock only if it carries
 * such a mark from an earlier version.
 */
#include "text/unicode.hpp"
#include "layers/cloud_locks.hpp"

#include <algorithm>
#include <utility>

#include "state/rule_keys.hpp"
#include "state/state_file.hpp"

namespace vb {
namespace {

// Releases and unlocks: a record without owner, or the caller's own.
bool owned_by(const Owner& recorded, const Owner& caller) { return !recorded || recorded == caller; }

// The relay owed to the signed-in user's cloud at `time`: the user's own, or
// else one latched signed out. The end of the map when none.
std::map<std::string, OwedRelay>::const_iterator relay_owed_to(const EnforcementState& state, UnixSeconds time,
                                                               const Owner& owner) {
    const auto& owed = state.cloud_relays_owed;
    for (const std::string& key : {cloud_user_key(owner), std::string()}) {
        const auto it = owed.find(key);
        // The user's own relay wins over one latched signed out. A relay whose `until` equals
        // `time` has elapsed, so the search moves on to the next key.
        if (it != owed.end() && time < it->second.until) return it;
    }
    return owed.end();
}

// The highest version of the user's documents taken so far; the account
// lock's own version counts for the user who holds it (a state saved before
// versions were kept per user has only that).
std::int64_t document_version_seen(const EnforcementState& state, const Owner& owner) {
    const auto it = state.cloud_versions.find(cloud_user_key(owner));
    const std::int64_t seen = it == state.cloud_versions.end() ? 0 : it->second;
    // With 5 recorded for the user and an account lock of that same user at version 7, the result
    // is 7; for another user's account lock it stays 5.
    return state.cloud_lock_owner == owner ? std::max(seen, state.cloud_version) : seen;
}

// A lock's end as RFC 3339 text; absent or unreadable: it has none.
std::optional<UnixSeconds> text_end(const std::optional<std::string>& until) {
    return until ? parse_rfc3339(*until) : std::nullopt;
}

// A missing or unreadable end counts as still ahead, so a time that cannot be read keeps the lock
// in force instead of dropping it.
bool text_end_ahead(const std::optional<std::string>& until, UnixSeconds now) {
    const auto end = text_end(until);
    return !end || now < *end;
}

// Whether a lock ending at `candidate` holds longer than one ending at
// `current` (no end holds longest).
bool ends_later(const std::optional<std::string>& candidate, const std::optional<std::string>& current) {
    const auto current_end = text_end(current);
    // Nothing outlasts a lock without end. Equal ends do not count as later either, which spares
    // the callers a pointless reconcile.
    if (!current_end) return false;
    const auto candidate_end = text_end(candidate);
    return !candidate_end || *candidate_end > *current_end;
}

// An empty result means no unlock was recorded, and callers fill it differently:
// `apply_admin_unlock` takes 0, `reject_historical_group_lock` takes the incoming version.
std::optional<std::int64_t> admin_unlock_version(const EnforcementState& state, const Owner& owner) {
    const auto it = state.admin_unlock_versions.find(cloud_user_key(owner));
    if (it == state.admin_unlock_versions.end()) return std::nullopt;
    return it->second;
}

// The two groups a Tradovate or NinjaTrader family name stands for; any
// other name stands for itself.
std::vector<std::string> family_members(const std::string& group) {
    // The "-live" name is accepted as input but never returned: its locks are looked up under the
    // plain family name.
    if (group == "tradovate" || group == "tradovate-demo" || group == "tradovate-live") {
        return {"tradovate", "tradovate-demo"};
    }
    if (group == "ninjatrader" || group == "ninjatrader-demo" || group == "ninjatrader-live") {
        return {"ninjatrader", "ninjatrader-demo"};
    }
    return {group};
}

// Trimming and lowering come first because `family_members` compares exact names: " Tradovate-Live
// " gives "tradovate" and "tradovate-demo".
std::vector<std::string> expand_named_group(std::string_view group) {
    return family_members(lower_ascii(text::trim_unicode(group)));
}

// Looks at whether a lock is recorded, not whether it is still running, so an elapsed breach
// counts until its field is cleared. Local, cloud and pending locks are each judged by the owner
// field that belongs to them, and a record without owner counts for whoever asks.
bool holds_lock_of(const GroupLock& group, const Owner& owner) {
    return (group.breach_release_at && owned_by(group.owner_user_id, owner)) ||
           (group.schedule_locked && owned_by(group.owner_user_id, owner)) ||
           (group.group_cloud_locked && owned_by(group.group_cloud_owner_user_id, owner)) ||
           (group.pending_breach_release_at && owned_by(group.pending_owner_user_id, owner));
}

// Whether a decision of the signed-in user's cloud at `version` may lift the
// group's local lock ending at `end`: the lock is that user's, and that user's
// document showed its relay, for at least that long, at an earlier version.
// A lock without owner, one another owner joined, a document that never saw
// the lock or another account's document releases nothing; such a lock ends
// at its time.
bool cloud_may_release(const GroupLock& group, const Owner& signed_in, std::int64_t version, UnixSeconds end) {
    const auto& seen = group.relay_acknowledged;
    // With an acknowledgement at version 4 until 1000, a lock ending at 900 may be lifted by
    // version 5 but not by version 4 itself, and one ending at 1100 by neither, since the document
    // never showed it holding that long.
    return signed_in && group.owner_user_id == signed_in && !group.other_owner_joined.set && seen &&
           seen->owner == *signed_in && seen->version < version && end <= seen->until;
}

// Whether the group holds a local lock (breach, manual, schedule) that a
// decision at `version` may not lift. A pending breach is no such lock: it
// never reached the cloud, so no decision there is about it, and it stays.
bool local_lock_kept(const GroupLock& group, const Owner& signed_in, std::int64_t version) {
    const auto kept = [&](UnixSeconds end) { return !cloud_may_release(group, signed_in, version, end); };
    if (active_at(group.breach_release_at, clock_now()) && kept(*group.breach_release_at)) return true;
    // A schedule lock without a release time is kept whatever the version, as there is no end to
    // compare with the acknowledged one.
    return group.schedule_locked && (!group.schedule_release_at || kept(*group.schedule_release_at));
}

// A relay without a group is account-wide and so covers each name.
bool in_relayed_group(const std::string& name, const std::optional<std::string>& relay_group) {
    return !relay_group || same_group(name, *relay_group);
}

void add_keys(std::vector<std::string>& keys, const OverrideBreachKeys& released, const std::string& group) {
    if (const auto it = released.find(group); it != released.end()) keys.insert(keys.end(), it->second.begin(), it->second.end());
}

// Works in two parts. The release is recorded and the group's cloud lock dropped first, which
// happens even when a local lock has to stay; only then are the local locks cleared and their keys
// suppressed until `until`. The record is created when the group has none, so that a release can
// be stored ahead of a lock.
void unlock_group(EnforcementState& state, const std::string& name, const Owner& owner, std::int64_t version,
                  const std::optional<std::string>& reason_key, const OverrideBreachKeys& released, UnixSeconds until) {
    GroupLock& group = state.groups[name];
    group.cloud_release_version = std::max(state.cloud_version, group.group_cloud_version);
    group.cloud_release_owner_user_id = owner;
    // An account lock of the caller, or one without owner, ties the release to that lock's own
    // version and owner instead. With the account lock at 6 and the group's at 9 the line above
    // gives 9, and this branch brings it back to 6.
    if (state.cloud_locked && owned_by(state.cloud_lock_owner, owner)) {
        group.cloud_release_version = state.cloud_version;
        group.cloud_release_owner_user_id = state.cloud_lock_owner;
    }
    if (group.group_cloud_locked && owned_by(group.group_cloud_owner_user_id, owner)) {
        group.group_cloud_locked = false;
        group.group_cloud_until.reset();
    }

    // A local lock the decision is not about stays, and so do its keys: a
    // released key would lift it at the next check.
    if (local_lock_kept(group, owner, version)) return;
    // Keys listed under "*" apply to each target, those under a name only to that group.
    std::vector<std::string> keys;
    add_keys(keys, released, "*");
    add_keys(keys, released, normalize_group(name));
    if (owned_by(group.owner_user_id, owner)) {
        keys.insert(keys.end(), group.observed_active_breach_keys.begin(), group.observed_active_breach_keys.end());
        if (group.breach_key) {
            keys.push_back(*group.breach_key);
        } else if (reason_key) {
            // The caller's reason stands in only when the group recorded no breach key of its own.
            keys.push_back(*reason_key);
        }
        if (group.schedule_locked) keys.emplace_back("schedule");
        group.breach_release_at.reset();
        group.breach_key.reset();
        group.schedule_locked = false;
        group.schedule_release_at.reset();
        group.schedule_reason.reset();
        // The acknowledgement belonged to the locks just cleared. Left behind, it could let a
        // later lock of the same user be lifted although no document had shown it.
        group.relay_acknowledged.reset();
    }
    // `unique` drops only neighbouring duplicates, so the sort must come first. It also makes
    // `keys.back()` the greatest key in text order, whatever order they were gathered in.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (!keys.empty()) {
        // A record without owner becomes the caller's once there are keys to suppress on it; an
        // existing owner is kept.
        if (!group.owner_user_id) group.owner_user_id = owner;
        group.unlock_override_breach_key = keys.back();
    }
    suppress_breach_keys(group, keys, until);
}

// A target that still shows a lock of the owner which the recorded release
// does not cover for this version, and which this version may lift.
bool unlock_not_yet_covering(const GroupLock& group, std::int64_t version, const Owner& owner) {
    if (!holds_lock_of(group, owner) || local_lock_kept(group, owner, version)) return false;
    // With a release at 5, version 6 is not covered and version 5 is. Without a recorded release,
    // every version above 0 counts as not covered.
    const bool below = group.cloud_release_version ? *group.cloud_release_version < version : version > 0;
    const bool other_owner = group.cloud_release_owner_user_id && group.cloud_release_owner_user_id != owner;
    return below || other_owner;
}

}  // namespace

LayerResult apply_cloud_lock(StateSlot& slot, bool locked, std::int64_t version,
                             const std::optional<std::string>& until, const Owner& owner) {
    EnforcementState& state = slot.enforcement;
    // An equal version goes on, so the same document can be applied again; what an equal version
    // may not do is unlock, which is checked further down.
    if (version < document_version_seen(state, owner)) return {};
    const bool same_user = state.cloud_lock_owner == owner;
    if (locked) {
        // Once the other user's lock has run out this test fails, and the new lock replaces its
        // owner, version and end.
        if (account_lock_in_force(state, clock_now()) && !same_user) return extend_account_lock(slot, until);
        state.cloud_locked = true;
        state.cloud_lock_owner = owner;
    } else {
        // Only the locking user's document unlocks, and only after the lock.
        if (state.cloud_locked && (!same_user || version <= state.cloud_version)) return {};
        state.cloud_locked = false;
        state.cloud_lock_owner.reset();
    }
    // The version is stored for an unlock too, but with the owner cleared `document_version_seen`
    // no longer counts it for a signed-in user; from then on that user's entry in `cloud_versions`
    // holds the floor.
    state.cloud_version = version;
    state.cloud_until = until;
    return reconcile_block_layers(slot);
}

LayerResult extend_account_lock(StateSlot& slot, const std::optional<std::string>& until) {
    EnforcementState& state = slot.enforcement;
    if (!account_lock_in_force(state, clock_now()) || !ends_later(until, state.cloud_until)) return {};
    // An absent `until` passes `ends_later` as well, which turns a lock with an end into one
    // without.
    state.cloud_until = until;
    return reconcile_block_layers(slot);
}

LayerResult take_document_version(StateSlot& slot, std::int64_t version, const Owner& owner) {
    EnforcementState& state = slot.enforcement;
    std::int64_t& seen = state.cloud_versions[cloud_user_key(owner)];
    // The recorded version never goes down: after 8, a document at 6 leaves 8.
    seen = std::max(seen, version);
    return save_state(state);
}

LayerResult apply_group_cloud_lock(StateSlot& slot, const std::string& group, bool locked, std::int64_t version,
                                   const std::optional<std::string>& until, const Owner& owner) {
    EnforcementState& state = slot.enforcement;
    // Both tests run before `state.groups[group]` can create a record, so they judge the state as
    // it was before this call.
    const auto existing = state.groups.find(group);
    const bool released = existing != state.groups.end() && existing->second.cloud_release_owner_user_id == owner &&
                          existing->second.cloud_release_version && *existing->second.cloud_release_version >= version;
    const bool matches = group_owner_matches(state, group, version, owner);

    GroupLock& lock = state.groups[group];
    if (locked && matches) return {};
    if (locked && released) {
        // The owner's administrator unlock is older than this lock: the
        // release only covers what that unlock covered.
        lock.cloud_release_version = admin_unlock_version(state, owner);
        // With no administrator unlock on record the release version is now empty, which
        // `unlock_not_yet_covering` reads as covering nothing above version 0.
        lock.cloud_release_owner_user_id = owner;
    }
    // The record's version is that of the user named beside it, locked or
    // not; another user's versions are never compared with it.
    const bool same_user = lock.group_cloud_owner_user_id == owner;
    // If the other user's lock has elapsed this branch is skipped, and the incoming lock takes
    // over the record with its own owner and version.
    if (locked && lock.group_cloud_locked && !same_user && text_end_ahead(lock.group_cloud_until, clock_now())) {
        // Another user's lock keeps its owner and version; this one only
        // makes it hold longer.
        if (!ends_later(until, lock.group_cloud_until)) return {};
        lock.group_cloud_until = until;
        return reconcile_block_layers(slot);
    }
    if (!locked && lock.group_cloud_locked && !same_user) return {};
    // For a running lock at version 5 of the same user, a lock at 5 may still change the end, an
    // unlock at 5 does nothing, an unlock at 6 lifts it, and version 4 is ignored either way.
    if (same_user &&
        (version < lock.group_cloud_version || (!locked && lock.group_cloud_locked && version == lock.group_cloud_version))) {
        return {};
    }
    lock.group_cloud_locked = locked;
    // Version and owner are kept after an unlock too, so that the same user's older lock cannot
    // return: after an unlock at 8, a lock at 7 fails the version test above.
    lock.group_cloud_version = version;
    lock.group_cloud_until = until;
    lock.group_cloud_owner_user_id = owner;
    return reconcile_block_layers(slot);
}

std::int64_t last_seen_cloud_version(const EnforcementState& state, const Owner& owner) {
    std::int64_t seen = std::max<std::int64_t>(0, document_version_seen(state, owner));
    seen = std::max(seen, admin_unlock_version(state, owner).value_or(0));
    for (const auto& [name, group] : state.groups) {
        // Versions are numbered per user, so those stamped with another owner are left out of the
        // maximum.
        if (group.group_cloud_owner_user_id == owner) seen = std::max(seen, group.group_cloud_version);
        if (group.cloud_release_owner_user_id == owner) seen = std::max(seen, group.cloud_release_version.value_or(0));
    }
    return seen;
}

bool is_historical_group_lock(const EnforcementState& state, const std::string& group, const std::string& breach_key,
                              std::int64_t version, const Owner& owner) {
    const UnixSeconds now = clock_now();
    // One family member with the key released is enough, even if the lock names the other.
    for (const std::string& member : family_members(group)) {
        const auto it = state.groups.find(member);
        if (it == state.groups.end() || !key_released_at(it->second, breach_key, now)) continue;
        // With a release version on record the versions decide. Without one, the released key
        // alone proves the lock historical, but only while no administrator unlock is recorded for
        // the owner.
        if (it->second.cloud_release_version) {
            if (group_owner_matches(state, member, version, owner)) return true;
        } else if (!admin_unlock_version(state, owner)) {
            return true;
        }
    }
    return false;
}

LayerResult reject_historical_group_lock(StateSlot& slot, const std::string& group, std::int64_t version,
                                         const Owner& owner) {
    EnforcementState& state = slot.enforcement;
    std::int64_t& seen = state.cloud_versions[cloud_user_key(owner)];
    seen = std::max(seen, version);
    // The release reaches no further than the administrator's unlock when there is one: with an
    // unlock at 4 and a lock at 9 it is 4, without an unlock it is 9.
    const std::int64_t release = admin_unlock_version(state, owner).value_or(version);
    GroupLock& lock = state.groups[group];
    lock.cloud_release_version = release;
    lock.cloud_release_owner_user_id = owner;
    if (lock.group_cloud_locked && owned_by(lock.group_cloud_owner_user_id, owner)) {
        lock.group_cloud_locked = false;
        lock.group_cloud_until.reset();
    }
    return reconcile_block_layers(slot);
}

std::expected<bool, std::string> release_breach_for_cloud_unlock(StateSlot& slot, std::int64_t version,
                                                                 const Owner& owner) {
    EnforcementState& state = slot.enforcement;
    const auto known = state.breach_release_versions.find(cloud_user_key(owner));
    // A version that already released something is not applied a second time, so a breach latched
    // afterwards is not lifted by the same document.
    if (known != state.breach_release_versions.end() && known->second >= version) return false;
    bool released = false;
    for (auto& [name, group] : state.groups) {
        if (!group.breach_release_at || !cloud_may_release(group, owner, version, *group.breach_release_at)) continue;
        // Only the breach end is cleared here; the group's breach key, schedule lock and
        // acknowledgement stay as they are.
        group.breach_release_at.reset();
        released = true;
    }
    if (!released) return false;
    // Set before the reconcile, whose save then stores the version together with the cleared
    // locks. A document that released nothing is not recorded and is judged anew next time.
    state.breach_release_versions[cloud_user_key(owner)] = version;
    if (auto reconciled = reconcile_block_layers(slot); !reconciled) return std::unexpected(reconciled.error());
    return true;
}

std::vector<std::string> admin_unlock_targets(const EnforcementState& state, const std::optional<std::string>& group,
                                              const Owner& owner) {
    // A named group yields its members whether or not they have a record or a lock.
    if (group) return expand_named_group(*group);
    std::vector<std::string> targets;
    for (const auto& [name, lock] : state.groups) {
        if (holds_lock_of(lock, owner)) targets.push_back(name);
    }
    return targets;
}

LayerResult unlock_groups_for_admin(StateSlot& slot, const std::optional<std::string>& group,
                                    const Owner& owner, std::int64_t version,
                                    const std::optional<std::string>& reason_key,
                                    const OverrideBreachKeys& released_keys) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds until = next_daily_reset(clock_now());
    std::vector<std::string> targets = admin_unlock_targets(state, group, owner);
    // An unlock for all groups also reaches those that hold no lock now but have released keys, so
    // that these keys are suppressed there too. "*" is no group; `unlock_group` adds its keys to
    // each target.
    if (!group) {
        for (const auto& entry : released_keys) {
            if (entry.first == "*") continue;
            const auto members = expand_named_group(entry.first);
            targets.insert(targets.end(), members.begin(), members.end());
        }
    }
    // Names of one family expand to the same members, "tradovate" and "tradovate-live" for
    // instance, and each target should be unlocked once.
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (const std::string& target : targets) {
        unlock_group(state, target, owner, version, reason_key, released_keys, until);
    }
    return reconcile_block_layers(slot);
}

std::expected<bool, std::string> apply_admin_unlock(StateSlot& slot, const std::optional<std::string>& group,
                                                    std::int64_t version, const Owner& owner,
                                                    const std::optional<std::string>& reason_key,
                                                    const OverrideBreachKeys& released_keys) {
    EnforcementState& state = slot.enforcement;
    const std::optional<std::int64_t> known = admin_unlock_version(state, owner);
    if (version > known.value_or(0)) {
        if (auto unlocked = unlock_groups_for_admin(slot, group, owner, version, reason_key, released_keys); !unlocked) {
            return std::unexpected(unlocked.error());
        }
        // Recorded only after the groups were unlocked: had that failed, the old version would
        // remain and the next delivery would try again. The reconcile saved before this change,
        // hence the second save.
        state.admin_unlock_versions[cloud_user_key(owner)] = version;
        if (auto saved = save_state(state); !saved) {
            // Takes back the version alone, so that the unlock counts as new again next time; the
            // locks already lifted stay lifted.
            if (known) {
                state.admin_unlock_versions[cloud_user_key(owner)] = *known;
            } else {
                state.admin_unlock_versions.erase(cloud_user_key(owner));
            }
            return std::unexpected(saved.error());
        }
        return true;
    }
    // For a version already applied, a single target with an uncovered lock is enough to run the
    // whole unlock again. The recorded unlock version stays as it is.
    for (const std::string& target : admin_unlock_targets(state, group, owner)) {
        const auto it = state.groups.find(target);
        if (it == state.groups.end() || !unlock_not_yet_covering(it->second, version, owner)) continue;
        if (auto unlocked = unlock_groups_for_admin(slot, group, owner, version, reason_key, released_keys); !unlocked) {
            return std::unexpected(unlocked.error());
        }
        return true;
    }
    return false;
}

LayerResult acknowledge_cloud_relay(StateSlot& slot, std::int64_t version, const Owner& signed_in) {
    EnforcementState& state = slot.enforcement;
    const UnixSeconds now = clock_now();
    const auto shown = relay_owed_to(state, now, signed_in);
    if (shown == state.cloud_relays_owed.end()) return {};
    const EnforcementState before = state;
    const UnixSeconds until = shown->second.until;
    if (!shown->second.group) {
        // Only account-wide relays are remembered here, on the slot and not in the saved state.
        // Elapsed entries go first so that the map does not grow, and a repeated showing keeps the
        // later end.
        std::erase_if(slot.account_locks_shown, [&](const auto& entry) { return entry.second <= now; });
        UnixSeconds& recorded = slot.account_locks_shown[shown->first];
        recorded = std::max(recorded, until);
    }
    // A relay latched signed out is forgotten below without marking locks, as nothing ties it to
    // this user.
    if (signed_in && shown->first == *signed_in) {
        for (auto& [name, group] : state.groups) {
            if (!in_relayed_group(name, shown->second.group) || group.owner_user_id != signed_in) continue;
            // Only a lock ending no later than the relay was fully shown: with a relay until 1000,
            // a breach ending at 900 is marked and one ending at 1200 is not.
            const bool breach = active_at(group.breach_release_at, now) && *group.breach_release_at <= until;
            const bool schedule = group.schedule_locked && group.schedule_release_at && *group.schedule_release_at <= until;
            if (breach || schedule) group.relay_acknowledged = RelayAcknowledgement{*signed_in, version, until};
        }
    }
    // Must follow the loop, which still reads the relay through `shown`.
    state.cloud_relays_owed.erase(shown);
    if (auto saved = save_state(state); !saved) {
        state = before;
        return saved;
    }
    return {};
}

std::optional<PendingRelay> pending_cloud_relay(const EnforcementState& state, UnixSeconds time, const Owner& owner) {
    const auto owed = relay_owed_to(state, time, owner);
    if (owed == state.cloud_relays_owed.end()) return std::nullopt;
    const OwedRelay& relay = owed->second;
    // A relay without its own reason takes one worked out from the locks as they stand at `time`.
    std::string reason = relay.reason ? *relay.reason : local_lock_reason(state, time, owner, relay.until);
    return PendingRelay{std::move(reason), relay.until, relay.group};
}

std::optional<LocalLock> local_lock_summary(const EnforcementState& state, const Owner& owner) {
    const UnixSeconds now = clock_now();
    std::optional<UnixSeconds> latest;
    // Falls to false as soon as one record without owner contributes an end; the summary then
    // names no owner, even if other records are the caller's.
    bool owner_confirmed = true;
    const auto raise = [&](UnixSeconds t) { latest = latest ? std::max(*latest, t) : t; };
    // The active breach or schedule release times of a group, latest first.
    const auto active_ends = [&](const GroupLock& g) {
        std::vector<UnixSeconds> ends;
        if (active_at(g.breach_release_at, now)) ends.push_back(*g.breach_release_at);
        if (g.schedule_locked && g.schedule_release_at && *g.schedule_release_at > now) ends.push_back(*g.schedule_release_at);
        return ends;
    };

    for (const auto& [name, group] : state.groups) {
        const auto ends = active_ends(group);
        if (ends.empty()) continue;
        if (group.owner_user_id && group.owner_user_id != owner) continue;
        if (!group.owner_user_id) owner_confirmed = false;
        for (const UnixSeconds end : ends) raise(end);
    }
    // The relays owed to the owner's cloud: the owner's own and those latched
    // signed out.
    std::vector<const OwedRelay*> relays;
    for (const auto& [user, relay] : state.cloud_relays_owed) {
        const Owner relay_owner = cloud_user_of_key(user);
        if (relay.until <= now || !owned_by(relay_owner, owner)) continue;
        if (!relay_owner) owner_confirmed = false;
        raise(relay.until);
        relays.push_back(&relay);
    }
    if (!latest) return std::nullopt;

    LocalLock lock;
    lock.reason = local_lock_reason(state, now, owner, *latest);
    // A relay that names a group and ends at the latest time decides the group; the group records
    // are searched only when there is none.
    const auto relay_then = std::find_if(relays.begin(), relays.end(),
                                         [&](const OwedRelay* relay) { return relay->until == *latest && relay->group; });
    if (relay_then != relays.end()) {
        lock.group = (*relay_then)->group;
    } else {
        std::vector<std::string> ending_then;
        for (const auto& [name, group] : state.groups) {
            if (!owned_by(group.owner_user_id, owner)) continue;
            const auto ends = active_ends(group);
            if (std::find(ends.begin(), ends.end(), *latest) != ends.end()) ending_then.push_back(name);
        }
        // When several groups end at that same moment no group is named, as one name would hide
        // the others.
        if (ending_then.size() == 1) lock.group = ending_then.front();
    }
    lock.until = format_rfc3339_utc(*latest).value_or("");
    if (owner && owner_confirmed) lock.owner_user_id = owner;
    return lock;
}

// Each known group gets an entry, including those with no lock at `time`.
std::vector<GroupEnforcementStatus> active_lock_groups(const EnforcementState& state, UnixSeconds time) {
    std::vector<GroupEnforcementStatus> statuses;
    statuses.reserve(state.groups.size());
    for (const auto& [name, group] : state.groups) statuses.push_back(group_enforcement_status(name, group, time));
    return statuses;
}

}  // namespace vb
