#pragma once
// Whether the broker sessions a lock would cut off let it take hold now. The
// sessions concerned are asked at the broker all at once, each on its own
// thread, and only until a deadline: a session holds a lock back only when
// its open exposure was read in time. One that cannot sign in, cannot be
// read, or answers late never does, so a made-up or broken session cannot
// keep a lock from taking hold. A session read as open writes a "flatten"
// event. The sessions are read with their live tokens and the findings
// written through `BrokerChecks` (see there). Blocks; run it off the async
// runtime.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "flatten/broker_checks.hpp"
#include "flatten/closing.hpp"

namespace vb {

// How long a gate waits for the sessions' answers.
inline constexpr std::chrono::seconds exposure_answer_limit{8};

struct SessionExposure {
    std::string key;
    std::string group;
    Exposure exposure = Exposure::unreadable;
};

// The stored sessions that `wanted` selects by key and group, with what each
// showed by the deadline; no answer in time counts as unreadable.
std::vector<SessionExposure> read_exposures(const std::function<bool(const std::string&, const std::string&)>& wanted,
                                            bool close_consent, const std::shared_ptr<BrokerChecks>& checks);

// No stored session of `group` other than `session_key` shows open exposure.
bool confirm_siblings_flat(const std::string& group, const std::string& session_key, bool close_consent,
                           const std::shared_ptr<BrokerChecks>& checks);

// The cloud lock document a gate runs for, and the sessions whose poller's
// figures show no exposure now (no open position, and a good last cycle).
struct CloudGateRun {
    std::int64_t version = 0;
    std::set<std::string> quiet_sessions;
};

// No stored session of a Tradovate group shows open exposure. A session
// confirmed flat for this document version is not asked again while it
// stays quiet and recorded flat; one that shows exposure is asked on every
// run, as before.
bool confirm_flat_for_cloud_lock(const CloudGateRun& run, bool close_consent, const std::shared_ptr<BrokerChecks>& checks);

// No stored session of `group` shows open exposure (true without sessions).
bool confirm_group_flat(const std::string& group, bool close_consent, const std::shared_ptr<BrokerChecks>& checks);

}  // namespace vb
