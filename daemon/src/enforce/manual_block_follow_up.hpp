#pragma once
// What a manual block does after its reply: relays the lock to the cloud
// (owed in the enforcement state until the cloud shows it, so a failure here
// only leaves it to the cloud lock task) and observes the blocked groups'
// sessions at the broker, recording a "flatten" event for each group not
// confirmed flat. A manual block never closes anything. Runs on the service
// runtime, never on the pipe connection that asked.

#include <set>
#include <string>

#include "context/daemon_context.hpp"

namespace vb {

// Marks the stored sessions of `groups` whose flatten the block starts (those
// of the Tradovate groups) as not confirmed flat. The reply to a block comes
// before its broker check, so it must not show an earlier check's answer while
// positions may be open; the follow-up's check records the new one. The
// service never checks another broker's session, so its record stays as it
// was. Blocking.
void mark_blocked_sessions_unverified(const std::set<std::string>& groups);

// Owes the follow-up of a block latched on `groups` and starts the task that
// runs it unless one is running already (which then takes it on).
void follow_up_manual_block(const DaemonContext& context, const std::set<std::string>& groups);

}  // namespace vb
