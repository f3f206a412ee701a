#pragma once
// A lock the service holds but could not save (a full disk, a folder that
// refuses writes) keeps holding in memory; this saves it again until
// `state.json` holds it, and says so on standard error meanwhile.

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

asio::awaitable<void> retry_unsaved_state(const DaemonContext& context);

}  // namespace vb
