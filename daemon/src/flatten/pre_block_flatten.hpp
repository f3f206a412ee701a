#pragma once
// Readies one stored broker session for a block: signs in, lists its
// accounts, then observes (or, with consent, closes) its exposure, and
// records the answer as the session's `flatten_verified`. Blocks; run it off
// the async runtime.

#include <string>

#include "flatten/closing.hpp"
#include "state/session_records.hpp"

namespace vb {

// The session's exposure: unreadable when it cannot sign in or list its
// accounts. Sessions outside the Tradovate groups are flat at once, without a
// request or a record.
Exposure pre_block_flatten(const std::string& session_key, const Auth& auth, bool close_consent);

}  // namespace vb
