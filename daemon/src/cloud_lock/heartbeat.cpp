/*
 * Reports this device's lock state to the cloud and applies an unlock granted there. Both paths
 * take the shared state slot in a block of their own and write their log lines after releasing it.
 * The heartbeat reads the slot and posts once it is free, while the unlock holds it for editing
 * until apply_admin_unlock has returned.
 */
#include "cloud_lock/heartbeat.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "cloud_lock/debug_text.hpp"
#include "eventlog/event_log.hpp"
#include "runtime/runtime.hpp"
#include "state/rule_keys.hpp"

namespace vb {
namespace {

json::Value local_lock_value(const LocalLock& lock) {
    json::Value value{json::Object{}};
    // An absent group or owner is left out of the object rather than written as null.
    if (lock.group) value.set("group", *lock.group);
    if (lock.owner_user_id) value.set("ownerUserId", *lock.owner_user_id);
    value.set("reason", lock.reason);
    value.set("until", lock.until);
    return value;
}

}  // namespace

json::Value heartbeat_body(std::string_view device_id, std::int64_t applied_version,
                           const std::vector<GroupEnforcementStatus>& groups, const std::optional<LocalLock>& local_lock) {
    json::Array enforcement;
    enforcement.reserve(groups.size());
    for (const auto& group : groups) enforcement.push_back(write_group_status(group));
    json::Value body{json::Object{}};
    // A negative version is sent as 0.
    body.set("appliedVersion", std::max<std::int64_t>(applied_version, 0));
    body.set("deviceId", device_id);
    body.set("enforcement", json::Value(std::move(enforcement)));
    // The member is missing altogether when there is no local lock.
    if (local_lock) body.set("localLock", local_lock_value(*local_lock));
    body.set("platform", "desktop");
    return body;
}

asio::awaitable<bool> send_heartbeat(const DaemonContext& context, CloudClient& client, const CloudSignIn& sign_in) {
    json::Value body;
    {
        // The whole body is built from one read of the slot, so the version, groups and local lock
        // describe the same state; leaving the block releases the slot before the network call.
        auto slot = co_await context.state->read();
        const EnforcementState& state = slot->enforcement;
        const auto local_lock = local_lock_summary(state, sign_in.user_id);
        body = heartbeat_body(sign_in.device_id, last_seen_cloud_version(state, sign_in.user_id),
                              active_lock_groups(state, clock_now()), local_lock);
    }
    auto answer = co_await run_blocking([&] {
        return cloud_call(client, "POST", sign_in.base + "/lock/heartbeat", sign_in.jwt, acknowledgement_limit, &body);
    });
    if (!answer) {
        fmt::print(stderr, "[cloud_lock] heartbeat failed: {}\n", answer.error());
        co_return false;
    }
    // Only an answered call reaches this line, so a failed heartbeat does not touch the clock
    // anchor.
    anchor_clock_from_date(answer->headers);
    co_return true;
}

asio::awaitable<void> handle_admin_unlock(const DaemonContext& context, const AdminUnlock& admin_unlock,
                                          const std::map<std::string, std::vector<std::string>>& override_keys,
                                          const Owner& user_id, const std::optional<std::string>& reason) {
    const std::optional<std::string> rule_key = reason ? rule_key_for_reason(*reason) : std::nullopt;
    const OverrideBreachKeys breach_keys = parse_override_breach_keys(override_keys);
    std::expected<bool, std::string> applied = false;
    {
        // The slot stays held until the blocking call returns, as the lambda works on it by
        // reference on the state pool.
        auto held = co_await context.state->edit();
        StateSlot& slot = *held;
        applied = co_await run_blocking_on(state_pool(), [&] {
            return apply_admin_unlock(slot, admin_unlock.group, admin_unlock.version, user_id, rule_key, breach_keys);
        });
    }
    if (!applied) {
        fmt::print(stderr, "[cloud_lock] admin unlock failed: {}\n", applied.error());
        co_return;
    }
    // False without an error means that nothing was applied, so neither the log line nor the event
    // is written.
    if (!*applied) co_return;
    const std::string group = debug_optional(admin_unlock.group);
    fmt::print(stderr, "[cloud_lock] admin unlock v{} applied (group {})\n", admin_unlock.version, group);
    log_event("admin_unlock", fmt::format("v{} group {}", admin_unlock.version, group));
}

}  // namespace vb
