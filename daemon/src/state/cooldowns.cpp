#include "state/cooldowns.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "pal/data_dir.hpp"
#include "state/file_text.hpp"
#include "state/readers_copy.hpp"

namespace vb {
namespace {

bool running(const CooldownTracker& tracker, UnixSeconds now) {
    return tracker.cooldown_until && *tracker.cooldown_until > now;
}

UnixSeconds minutes_later(UnixSeconds from, std::uint32_t minutes) {
    return from + static_cast<UnixSeconds>(minutes) * 60;
}

std::expected<void, std::error_code> write_running_cooldowns(CooldownTrackers& trackers) {
    const UnixSeconds now = clock_now();
    PersistedCooldowns persisted;
    for (const auto& [group, tracker] : trackers) {
        if (!running(tracker, now)) continue;
        persisted.cooldowns.emplace(group, *tracker.cooldown_until);
        if (tracker.waiting_minutes) persisted.waiting.emplace(group, *tracker.waiting_minutes);
    }
    const auto path = cooldowns_file_path(pal::data_dir());
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::string text = json::to_text(persisted, json::Layout::indented);
    auto written = replace_file_if_changed(path, text);
    if (written) {
        for (auto& [group, tracker] : trackers) tracker.unsaved = false;
        // Written once the cooldowns' slot is let go.
        owe_readers_copy(path, std::move(text));
    }
    return written;
}

}  // namespace

std::filesystem::path cooldowns_file_path(const std::filesystem::path& data_dir) { return data_dir / "cooldowns.json"; }

CooldownTrackers load_cooldowns(const std::filesystem::path& data_dir) {
    CooldownTrackers trackers;
    auto text = read_utf8_file(cooldowns_file_path(data_dir));
    if (!text) return trackers;
    auto persisted = json::from_text<PersistedCooldowns>(*text);
    if (!persisted) return trackers;
    const UnixSeconds now = clock_now();
    for (const auto& [group, until] : persisted->cooldowns) {
        CooldownTracker tracker{until};
        if (const auto waiting = persisted->waiting.find(group); waiting != persisted->waiting.end()) {
            // It had not taken hold when the service stopped: the stop
            // served none of it.
            tracker.waiting_minutes = waiting->second;
            tracker.cooldown_until = std::max(until, minutes_later(now, waiting->second));
        }
        if (running(tracker, now)) trackers[group] = tracker;
    }
    return trackers;
}

std::expected<void, std::error_code> start_cooldown(CooldownTrackers& trackers, const std::string& group,
                                                    const RuleConfig& rules) {
    if (!rules.cooldown_minutes || *rules.cooldown_minutes == 0) return {};
    CooldownTracker& tracker = trackers[group];
    const UnixSeconds now = clock_now();
    // A loss whose cooldown could not be saved is seen again at the next
    // poll: that is the same loss, its cooldown keeps its end. A new loss
    // never shortens a running cooldown (a clock set back would).
    const UnixSeconds until = minutes_later(now, *rules.cooldown_minutes);
    if (!running(tracker, now)) {
        tracker = CooldownTracker{until};  // waits only once the schedule holds it back
    } else if (!tracker.unsaved) {
        tracker.cooldown_until = std::max(*tracker.cooldown_until, until);
    }
    tracker.unsaved = true;
    return write_running_cooldowns(trackers);
}

std::expected<void, std::error_code> defer_waiting_cooldowns(CooldownTrackers& trackers,
                                                             const std::set<std::string>& groups,
                                                             UnixSeconds next_cycle, std::uint32_t minutes) {
    const UnixSeconds now = clock_now();
    const UnixSeconds until = minutes_later(next_cycle, minutes);
    bool changed = false;
    for (const std::string& group : groups) {
        const auto it = trackers.find(group);
        if (it == trackers.end() || !running(it->second, now)) continue;
        CooldownTracker& tracker = it->second;
        if (tracker.waiting_minutes == minutes && *tracker.cooldown_until >= until) continue;
        tracker.waiting_minutes = minutes;
        tracker.cooldown_until = std::max(*tracker.cooldown_until, until);
        tracker.unsaved = true;
        changed = true;
    }
    if (!changed) return {};
    return write_running_cooldowns(trackers);
}

std::expected<void, std::error_code> mark_cooldowns_taken_hold(CooldownTrackers& trackers,
                                                               const std::set<std::string>& groups) {
    bool changed = false;
    for (const std::string& group : groups) {
        const auto it = trackers.find(group);
        if (it == trackers.end() || !it->second.waiting_minutes) continue;
        it->second.waiting_minutes.reset();
        it->second.unsaved = true;
        changed = true;
    }
    if (!changed) return {};
    return write_running_cooldowns(trackers);
}

std::set<std::string> waiting_cooldown_groups(const CooldownTrackers& trackers,
                                              const std::map<std::string, GroupLock>& groups, UnixSeconds now) {
    std::set<std::string> waiting;
    for (const auto& [group, tracker] : trackers) {
        if (!running(tracker, now)) continue;
        const auto lock = groups.find(group);
        // Once the group's schedule lock holds, the schedule task puts the
        // cooldown on it without waiting for flat positions.
        const bool taken_hold = lock != groups.end() && lock->second.schedule_locked &&
                                (!lock->second.schedule_release_at || now < *lock->second.schedule_release_at);
        if (!taken_hold) waiting.insert(group);
    }
    return waiting;
}

bool any_unsaved_cooldown(const CooldownTrackers& trackers) {
    return std::any_of(trackers.begin(), trackers.end(), [](const auto& t) { return t.second.unsaved; });
}

std::expected<void, std::error_code> save_unsaved_cooldowns(CooldownTrackers& trackers) {
    if (!any_unsaved_cooldown(trackers)) return {};
    return write_running_cooldowns(trackers);
}

std::optional<TimeLockMatch> match_cooldown_kind(const CooldownTrackers& trackers, UnixSeconds now,
                                                 std::optional<UnixSeconds> schedule_release, std::string_view group) {
    const auto it = trackers.find(std::string(group));
    const bool cooldown = it != trackers.end() && running(it->second, now);
    if (schedule_release) {
        if (cooldown && *it->second.cooldown_until >= *schedule_release) {
            return TimeLockMatch{TimeLockKind::cooldown, *it->second.cooldown_until};
        }
        return TimeLockMatch{TimeLockKind::schedule, *schedule_release};
    }
    if (cooldown) return TimeLockMatch{TimeLockKind::cooldown, *it->second.cooldown_until};
    return std::nullopt;
}

}  // namespace vb
