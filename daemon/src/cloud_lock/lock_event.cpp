/*
 * Runs one fetch and apply for the current sign-in, then posts an owed relay if the apply hands
 * one back. It runs straight through once and keeps nothing for the next event.
 */
#include "cloud_lock/lock_event.hpp"

#include <fmt/core.h>

#include "cloud/cloud_client.hpp"
#include "cloud/cloud_context.hpp"
#include "cloud_lock/lock_apply.hpp"
#include "cloud_lock/lock_fetch.hpp"
#include "runtime/runtime.hpp"

namespace vb {

asio::awaitable<void> apply_cloud_lock_event(DaemonContext context) {
    const CloudClientHandle client = make_cloud_client();
    const auto sign_in = cloud_sign_in(context);
    // Without a sign-in there is no base or token to fetch with, so the event ends without a log
    // line.
    if (!sign_in) co_return;
    const auto document = co_await run_blocking([&] { return fetch_cloud_lock(*client, sign_in->base, sign_in->jwt); });
    if (!document) {
        fmt::print(stderr, "[cloud_lock] event sync failed: {}\n", document.error());
        co_return;
    }
    LastLocked unused = LastLocked::unknown;  // an event keeps no memory of the last document
    const auto relay = co_await apply_lock_document(context, *document, *sign_in, LockApplyMode::event, unused);
    if (!relay) co_return;
    // Sent once with the version the relay was observed at; a failure is only logged.
    const auto sent = co_await run_blocking([&] {
        return post_lock_relay(*client, sign_in->base, sign_in->jwt, relay->reason, sign_in->device_id,
                               relay->duration_minutes, relay->group, relay->observed_version);
    });
    if (!sent) fmt::print(stderr, "[cloud_lock] event relay retry failed: {}\n", sent.error());
}

}  // namespace vb
