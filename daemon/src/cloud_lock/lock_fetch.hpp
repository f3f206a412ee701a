#pragma once
// GET <base>/lock: the user's cloud lock document. A 2xx answer first sets
// the trading clock from its Date header, also when its body then fails to
// decode. Blocks: run it with `run_blocking`.

#include <expected>
#include <string>
#include <string_view>

#include "cloud/cloud_client.hpp"
#include "state/cloud_lock.hpp"

namespace vb {

// The document, or the client's text, "status …", or the decoding failure.
std::expected<CloudLock, std::string> fetch_cloud_lock(CloudClient& client, std::string_view base, std::string_view jwt);

// Whether the error of a fetch is the cloud refusing the token (401).
bool sign_in_refused(std::string_view fetch_error);

}  // namespace vb
