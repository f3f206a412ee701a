#pragma once
// Keeping the block layers honest against changes made outside the service:
// the start-up cleanup of layers an earlier run left behind, and the repair
// of a layer that went missing while its lock holds. Both run with the
// state's lock held.

#include "layers/block_layers.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

// Once at service start: forgets every layer flag, removes stale layers
// (hosts section rewritten and the Tradovate rule deleted unless the account
// lock is in force; the NinjaTrader rule deleted unless a NinjaTrader group
// must be blocked) and reconciles. The first cleanup error wins over the
// reconcile's.
LayerResult cleanup_stale_layers(StateSlot& slot);

// One repair pass: re-applies the NinjaTrader rule of every group that needs
// it and whose rule is gone, writing one "tamper_repaired" event per group.
LayerResult repair_layers(StateSlot& slot);

}  // namespace vb
