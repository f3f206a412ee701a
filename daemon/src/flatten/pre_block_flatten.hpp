#pragma once
// Readies one stored broker session for a block: signs in, lists its
// accounts, then observes (or, with consent, closes) its exposure, and
// records the answer as the session's `flatten_verified`. Blocks; run it off
// the async runtime.

#include <string>

#include "state/session_records.hpp"

namespace vb {

// True when the session is confirmed flat; sessions outside the Tradovate
// groups are flat at once, without a request or a record.
bool pre_block_flatten(const std::string& session_key, const Auth& auth, bool close_consent);

}  // namespace vb
