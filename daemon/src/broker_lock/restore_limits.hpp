#pragma once
// Keeps a Tradovate session's broker-lock file in step with its group's lock:
// while a lock holds (and no block flag is set) it records whether the
// session is flat; once none holds it puts the saved position limits back at
// the broker and clears the file. Blocks; run it off the async runtime.

#include <cstdint>
#include <string>
#include <vector>

#include "flatten/closing.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

// What the step needs of the enforcement state.
struct GroupLockView {
    bool lock_holds = false;     // the group's breach lock, or else the account-wide cloud lock
    bool layer_blocked = false;  // the group's `tradovate_blocked` or `ninja_blocked`
};

// Read by the caller while it holds the enforcement state's lock; the step
// itself then runs with no lock held.
GroupLockView group_lock_view(const EnforcementState& state, const std::string& group);

// One step for the session `session_key` of a Tradovate group.
void restore_position_limits(const std::string& session_key, const GroupLockView& view, const BrokerAccess& broker,
                             const std::vector<std::int64_t>& account_ids, FindingRows& findings);

}  // namespace vb
