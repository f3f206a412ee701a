/*
 * Fetches and decodes the lock document, passing a failed call's error text on unchanged.
 */
#include "cloud_lock/lock_fetch.hpp"

#include "clock/trading_clock.hpp"

namespace vb {

std::expected<CloudLock, std::string> fetch_cloud_lock(CloudClient& client, std::string_view base, std::string_view jwt) {
    auto answer = cloud_call(client, "GET", std::string(base) + "/lock", jwt, lock_document_limit);
    if (!answer) return std::unexpected(std::move(answer.error()));
    anchor_clock_from_date(answer->headers);
    auto document = read_cloud_lock_answer(answer->body);
    if (!document) return std::unexpected("error decoding response body: " + document.error().text());
    return std::move(*document);
}

// Compares the whole text, so a prefix added to the call's error in `fetch_cloud_lock` would make
// the poll take a refused token for an unreachable cloud.
bool sign_in_refused(std::string_view fetch_error) { return fetch_error == "status 401 Unauthorized"; }

}  // namespace vb
