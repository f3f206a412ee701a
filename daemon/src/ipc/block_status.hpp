#pragma once
// The status reply: one entry per broker group, the account-wide flags, a live
// check (cached 10 s) that the layers recorded as applied are in place, the
// elevation test's kept answer and the blocked-attempt counter. The lock
// state, the cooldowns and the signed-in user are read from their published
// copies, so a status waits for no holder of their slots; a fresh probe is
// kept in the state slot only when the slot is free, never waited for. The
// sessions' lock facts come from what the session store and the broker-lock
// records last read or wrote. The probes, the elevation test and the first
// reads of those records run on a pool: a status that needs none of them (the
// probe fresh or not needed, the records known, the elevation answer kept) is
// answered on the caller's thread. Whether the lock state is saved comes from
// the service's record of its last write of `state.json` (see
// state_saved_as_recorded).

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "ipc/app_response.hpp"
#include "runtime/runtime.hpp"

namespace vb {

// The `status` reply for the signed-in user, completed from the stored
// sessions' broker-lock records; its blocking work, when it has any, runs on
// `pool`. The `get_status` request, which needs no token, passes
// request_pool(), so that a flood of it never queues ahead of the replies to
// lock operations.
asio::awaitable<DaemonStatus> build_daemon_status(const DaemonContext& context,
                                                  asio::thread_pool& pool = blocking_pool());

// The probe of the layers `state` records as applied: `cached` while it is
// under 10 s old, else a fresh one (the hosts file and firewall queries).
// Blocking.
BlockLayerProbe current_probe(const EnforcementState& state, const BlockLayerProbe& cached);

// The status for `viewer` from a copy of the lock state and a probe, all but
// `elevated` and `lock_state_unsaved`. `lock_active` tells whether any lock
// but one waiting for open positions to close (a pending breach, a cooldown
// not yet on its group) is in force on this machine, whoever owns it. A
// cooldown that waits shows as its group's `breach_pending`, as a pending
// breach does, for every viewer (a cooldown has no owner). Memory only.
DaemonStatus block_layer_status(const EnforcementState& state, const CooldownTrackers& cooldowns,
                                const BlockLayerProbe& probe, const std::optional<std::string>& viewer);

// Fills `accounts_capped` and `flatten_verified` of every group from the
// stored sessions' files: true only for a group with sessions that all
// qualify. Blocking.
void add_session_lock_status(DaemonStatus& status);

}  // namespace vb
