#pragma once
// One request frame's text in, exactly one reply out: reads the request,
// checks the capability token for the guarded types and runs the handler.
// Every failure becomes an `error` reply.

#include <string>

#include <asio/awaitable.hpp>

#include "ipc/app_response.hpp"
#include "service/daemon_context.hpp"

namespace vb {

asio::awaitable<AppResponse> dispatch_app_request(const DaemonContext& context, std::string text);

// The `status` reply: the lock state's view for the signed-in user,
// completed from the stored sessions' broker-lock records.
asio::awaitable<DaemonStatus> build_daemon_status(const DaemonContext& context);

// Fills `accounts_capped` and `flatten_verified` of every group from the
// stored sessions: true only for a group with sessions that all qualify.
void add_session_lock_status(DaemonStatus& status);

}  // namespace vb
