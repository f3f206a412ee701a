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

}  // namespace vb
