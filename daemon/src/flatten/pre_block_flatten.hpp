#pragma once
// Readies one stored broker session for a block: takes the session's live
// token (signing in only when there is none or the broker refused it, as
// paced by `checks.tokens`), lists its accounts, then observes (or, with
// consent, closes) its exposure, and records the answer as the session's
// `flatten_verified`. Blocks; run it off the async runtime.

#include <string>

#include "flatten/broker_checks.hpp"
#include "flatten/closing.hpp"
#include "state/session_records.hpp"

namespace vb {

// The session's exposure: unreadable when no token can be had or its
// accounts cannot be listed. Sessions outside the Tradovate groups are flat
// at once, without a request or a record.
Exposure pre_block_flatten(const std::string& session_key, const Auth& auth, bool close_consent, BrokerChecks& checks);

}  // namespace vb
