#pragma once
// The status reply's view of the lock state and the machine: one entry per
// broker group, the account-wide flags, a live check (cached 10 s) that the
// layers recorded as applied are in place, the elevation test and the
// blocked-attempt counter.

#include <optional>
#include <string>

#include "ipc/app_response.hpp"
#include "service/daemon_context.hpp"

namespace vb {

// Runs with the state slot locked by the caller; writes only the probe cache.
DaemonStatus block_layer_status(StateSlot& slot, const std::optional<std::string>& viewer);

}  // namespace vb
