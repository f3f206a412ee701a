/*
 * Wraps the trade journals under "logins" and posts them once, with the blocking network call run
 * off the coroutine's thread.
 */
#include "cloud_lock/journal_upload.hpp"

#include <fmt/core.h>

#include "runtime/runtime.hpp"

namespace vb {

json::Value journal_upload_body(const std::vector<TripJournal>& journal) {
    json::Value body{json::Object{}};
    body.set("logins", trip_journal_value(journal));
    return body;
}

// Everything is taken by value because the lock poll spawns this detached and moves on; the
// coroutine's own copies must last until the answer.
asio::awaitable<void> journal_upload_task(std::string base, std::string jwt, std::vector<TripJournal> journal,
                                          CloudClientHandle client) {
    const json::Value body = journal_upload_body(journal);
    auto answer = co_await run_blocking([&] {
        return cloud_call(*client, "POST", base + "/insights/trips", jwt, acknowledgement_limit, &body);
    });
    if (!answer) fmt::print(stderr, "[cloud_lock] journal upload failed: {}\n", answer.error());
}

}  // namespace vb
