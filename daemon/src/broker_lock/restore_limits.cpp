/*
 * Moves a session's saved lock record along with its group's lock. The caller takes a small view
 * of the enforcement state, then runs one step with it: under a lock the step records whether the
 * session is flat, and after it the saved limits are sent back to the broker one account at a
 * time. The record is rewritten once that pass ends without a failure, so an interrupted restore
 * is tried again by a later step.
 */
#include "broker_lock/restore_limits.hpp"

#include <charconv>
#include <cstdio>

#include <fmt/core.h>

#include "broker_api/answer_fields.hpp"
#include "eventlog/event_log.hpp"
#include "json/reader.hpp"
#include "layers/group_locks.hpp"
#include "state/broker_lock_file.hpp"

namespace vb {
namespace {

// An optional sign and decimal digits, without overflow.
std::optional<std::int64_t> parse_account_key(std::string_view key) {
    // `from_chars` takes a minus but no plus, so the plus is removed by hand. "+5" gives 5, and
    // "+-5" is refused here because it would otherwise read as -5.
    if (key.starts_with('+')) {
        key.remove_prefix(1);
        if (key.starts_with('-')) return std::nullopt;
    }
    if (key.empty() || key == "-") return std::nullopt;
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The end check refuses trailing text: "12a" parses as 12 but stops before the "a".
    if (ec != std::errc{} || end != key.data() + key.size()) return std::nullopt;
    return id;
}

// Puts one saved limit back; the error text when the broker did not accept it.
std::optional<std::string> restore_one(const BrokerAccess& broker, std::int64_t account_id, const Prior& prior) {
    const json::Value body(json::Object{
        {"accountId", {}, account_id},       {"active", {}, true},           {"id", {}, prior.limit_id},
        {"longLimit", {}, prior.long_limit}, {"riskTimePeriodId", {}, 1},    {"shortLimit", {}, prior.short_limit},
        {"totalBy", {}, "Contract"},
    });
    const auto answer = broker.client.send(broker_post_request(broker.rest_base + "/userAccountPositionLimit/update", broker.token, body));
    if (!answer) return answer.error();
    if (!is_success(answer->status)) return "status " + http::status_text(answer->status);
    const auto value = json::parse(answer->body);
    if (!value) return value.error().text();
    // A 2xx status alone does not count as accepted; the answer must also carry an integer `id`.
    if (!json_i64(value->find("id"))) return std::string("response missing id");
    return std::nullopt;
}

void restore_saved_limits(const std::string& session_key, const BrokerAccess& broker) {
    const BrokerLockState loaded = load_broker_lock(session_key);
    if (!loaded.locked && loaded.prior_limits.empty()) return;
    for (const auto& [key, prior] : loaded.prior_limits) {
        const auto account_id = parse_account_key(key);
        // An entry with an unusable key or no limit id is passed over, so it cannot hold up the
        // other accounts.
        if (!account_id || prior.limit_id == 0) continue;
        if (const auto error = restore_one(broker, *account_id, prior)) {
            std::fputs(fmt::format("[broker_lock] restore account {} failed (will retry): {}\n", *account_id, *error).c_str(), stderr);
            std::fflush(stderr);
            // Leaving before the save keeps the whole record. The next step starts from the first
            // account again and resends limits already restored, which sets the same values.
            return;
        }
        log_event("broker_lock", fmt::format("account {} cap restored to long {} short {}", *account_id, prior.long_limit, prior.short_limit));
    }
    BrokerLockState restored;
    restored.locked = false;
    restored.all_capped = true;
    // Carried over from the loaded record, since a fresh state would lose what was observed during
    // the lock.
    restored.flatten_verified = loaded.flatten_verified;
    save_broker_lock(restored, session_key);
}

}  // namespace

GroupLockView group_lock_view(const EnforcementState& state, const std::string& group) {
    GroupLockView view;
    view.lock_holds = breach_lock_active(state, group) || cloud_lock_active(state);
    const auto found = state.groups.find(group);
    // A group missing from the state counts as not blocked.
    view.layer_blocked = found != state.groups.end() && (found->second.tradovate_blocked || found->second.ninja_blocked);
    return view;
}

void restore_position_limits(const std::string& session_key, const GroupLockView& view, const BrokerAccess& broker,
                             const std::vector<std::int64_t>& account_ids, FindingRows& findings) {
    if (view.lock_holds) {
        if (!view.layer_blocked) {
            // Any result other than flat is stored as false, so an earlier true does not outlast a
            // position opened since.
            set_flatten_verified(session_key, observe_exposure(session_key, broker, account_ids, findings) == Exposure::flat);
        }
        return;
    }
    // With the lock gone but a block flag still set, the restore waits for a step that finds both
    // clear.
    if (view.layer_blocked || !broker_lock_engaged(session_key)) return;
    restore_saved_limits(session_key, broker);
}

}  // namespace vb
