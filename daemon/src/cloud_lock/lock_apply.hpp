#pragma once
// Applying a fetched cloud lock document to this device, in one fixed order:
// the access-lock hosts block, the flat gate (positions confirmed flat before
// a lock of another device takes hold), the account-wide lock, the group
// locks and the applied version (all under one hold of the state slot), the
// change record, the administrator's unlock, the breach release and the
// relay acknowledgement. The lock poll and the lock event both apply through
// here; a document that could not be fetched, or whose versions leap too far
// ahead of the last one seen, is never applied, so nothing is unlocked (nor
// any later lock made to look old) because the cloud answered an error or
// garbage.

#include <optional>

#include <asio/awaitable.hpp>

#include "cloud/cloud_context.hpp"
#include "cloud/lock_relay.hpp"
#include "context/daemon_context.hpp"
#include "state/cloud_lock.hpp"

namespace vb {

// The two callers differ in a few steps:
// - poll: positions not confirmed flat skip only the lock steps; the change
//   of the document's `locked` is logged and recorded; the relay
//   acknowledgement reads the clock after the apply; log lines begin
//   "[cloud_lock] ".
// - event: positions not confirmed flat end the apply; no change record;
//   the acknowledgement uses the time of the fetch; log lines begin
//   "[cloud_lock] event " (the breach release and acknowledgement lines
//   excepted).
enum class LockApplyMode { poll, event };

// What the poll remembers of the last applied document's `locked`.
enum class LastLocked { unknown, locked, unlocked };

// Applies `document`, fetched just now for `sign_in`. `last_locked` is the
// poll's memory (unused by the event). Gives back the owed relay that the
// document does not show yet, for the caller to send again.
asio::awaitable<std::optional<RelayToResend>> apply_lock_document(const DaemonContext& context,
                                                                   const CloudLock& document,
                                                                   const CloudSignIn& sign_in, LockApplyMode mode,
                                                                   LastLocked& last_locked);

}  // namespace vb
