/*
 * Sends an owed lock to the cloud and decides when it stops being owed. relay_local_lock and
 * relay_retry_task both post through post_lock_relay, and neither clears the owed relay when the
 * post succeeds. That is left to acknowledge_lock_relay, which clears it once relay_shown finds
 * the lock in a fetched document and otherwise hands back what to send again. The first send and
 * the acknowledgement share the state slot, and no post runs while they hold it.
 */
#include "cloud/lock_relay.hpp"

#include <fmt/core.h>

#include "cloud/cloud_context.hpp"
#include "runtime/runtime.hpp"

namespace vb {

std::int64_t relay_duration_minutes(UnixSeconds until, UnixSeconds now) {
    // Adding 59 before the division rounds up: 61 seconds left give 120 / 60 = 2 minutes, 60
    // seconds give 119 / 60 = 1. A release time already passed gives 0 or less, which the next
    // line lifts to 1.
    const std::int64_t minutes = (until - now + 59) / 60;
    return minutes >= 2 ? minutes : 1;
}

bool relay_shown(const CloudLock& document, bool own_document, const PendingRelay& relay) {
    if (relay.group) {
        for (const CloudGroupLock& entry : document.groupLocks) {
            if (lock_reason_matches(entry, *relay.group, relay.reason, relay.until)) return true;
        }
        return false;
    }
    if (!own_document || !document.locked) return false;
    // A document lock with no release time outlasts any relay, so it counts as shown; one whose
    // time does not parse counts as not shown, and the relay stays owed.
    if (!document.until) return true;
    const auto until = parse_rfc3339(*document.until);
    return until && *until >= relay.until;
}

std::expected<void, std::string> post_lock_relay(CloudClient& client, std::string_view base, std::string_view jwt,
                                                 std::string_view reason, std::string_view source_device,
                                                 std::int64_t duration_minutes, const std::optional<std::string>& group,
                                                 std::int64_t observed_version) {
    std::optional<std::string_view> group_view;
    if (group) group_view = *group;
    const json::Value body = build_lock_relay_body(duration_minutes, reason, source_device, group_view, observed_version);
    auto answer = cloud_call(client, "POST", std::string(base) + "/lock", jwt, lock_document_limit, &body);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return {};
}

asio::awaitable<std::expected<bool, std::string>> relay_local_lock(const DaemonContext& context) {
    const auto sign_in = cloud_sign_in(context);
    if (!sign_in) co_return false;
    const UnixSeconds now = clock_now();
    std::optional<PendingRelay> relay;
    std::int64_t cloud_version = 0;
    {
        // The relay and the version are copied out in this block so that the slot is released
        // before the blocking post.
        auto slot = co_await context.state->read();
        const EnforcementState& state = slot->enforcement;
        relay = pending_cloud_relay(state, now, sign_in->user_id);
        cloud_version = last_seen_cloud_version(state, sign_in->user_id);
    }
    if (!relay) co_return false;
    const std::int64_t minutes = relay_duration_minutes(relay->until, now);
    auto posted = co_await run_blocking([&] {
        const CloudClientHandle client = make_cloud_client();
        return post_lock_relay(*client, sign_in->base, sign_in->jwt, relay->reason, sign_in->device_id, minutes,
                               relay->group, cloud_version);
    });
    if (!posted) co_return std::unexpected(std::move(posted.error()));
    co_return true;
}

asio::awaitable<std::optional<RelayToResend>> acknowledge_lock_relay(const DaemonContext& context,
                                                                      const CloudLock& document, bool own_document,
                                                                      UnixSeconds now, const Owner& user_id) {
    auto slot = co_await context.state->edit();
    const auto relay = pending_cloud_relay(slot->enforcement, now, user_id);
    if (!relay) co_return std::nullopt;
    if (relay_shown(document, own_document, *relay)) {
        const auto cleared = co_await run_blocking_on(state_pool(), [&] {
            return acknowledge_cloud_relay(*slot, document.version, user_id);
        });
        // A failed save still ends this round without a resend, since the document already shows
        // the lock.
        if (!cleared) fmt::print(stderr, "[cloud_lock] cloud relay acknowledgement save failed: {}\n", cleared.error());
        co_return std::nullopt;
    }
    // The duration is worked out again from the time now left, not taken from the first send, and
    // the version is that of the document just fetched.
    co_return RelayToResend{relay->reason, relay->group, relay_duration_minutes(relay->until, now), document.version};
}

// The parameters are taken by value so that the coroutine owns them while it is suspended.
asio::awaitable<void> relay_retry_task(std::string base, std::string jwt, RelayToResend relay, std::string source_device) {
    auto posted = co_await run_blocking([&] {
        const CloudClientHandle client = make_cloud_client();
        return post_lock_relay(*client, base, jwt, relay.reason, source_device, relay.duration_minutes, relay.group,
                               relay.observed_version);
    });
    if (!posted) fmt::print(stderr, "[cloud_lock] relay retry failed: {}\n", posted.error());
}

}  // namespace vb
