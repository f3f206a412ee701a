#pragma once
// The upload of each broker session's trade journal to the cloud
// (POST <base>/insights/trips), started by the lock poll when the journal
// changed or has not been sent for the journal interval.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/cloud_client.hpp"
#include "json/value.hpp"
#include "state/trip_journal.hpp"

namespace vb {

// {"logins": [...]}, every object's keys ascending when written; figures
// that are not finite become null.
json::Value journal_upload_body(const std::vector<TripJournal>& journal);

// One POST; a failure is logged as "[cloud_lock] journal upload failed: …"
// and not retried here.
asio::awaitable<void> journal_upload_task(std::string base, std::string jwt, std::vector<TripJournal> journal,
                                          CloudClientHandle client);

}  // namespace vb
