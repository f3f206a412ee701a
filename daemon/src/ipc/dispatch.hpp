#pragma once
// One request frame's text in, exactly one reply out: reads the request,
// checks the capability token for the guarded types and runs the handler.
// Every failure becomes an `error` reply.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include "cloud_auth/cloud_cycle_calls.hpp"
#include "context/daemon_context.hpp"
#include "ipc/app_request.hpp"
#include "ipc/app_response.hpp"

namespace vb {

// A frame at least this long is read on the request pool, so that reading it
// never holds up the other connections that share the caller's thread.
inline constexpr std::size_t large_frame = 64 * 1024;

// Reads a frame shorter than `large_frame` on the caller's thread. The reply
// when it needs no waiting (a bad request, a refused token, a ping);
// otherwise the request read and allowed, for `dispatch_read_request`.
std::variant<AppResponse, ReadRequest> answer_without_waiting(std::string_view text);

// Runs the handler of a request that `answer_without_waiting` handed back;
// `caller` is who sent it, as the system tells it.
asio::awaitable<AppResponse> dispatch_read_request(const DaemonContext& context, ReadRequest read, Caller caller);

// Any frame: both steps, a large frame read on the request pool.
asio::awaitable<AppResponse> dispatch_app_request(const DaemonContext& context, std::string text, Caller caller);

}  // namespace vb
