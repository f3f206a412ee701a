#include "ipc/retry_backoff.hpp"

#include <algorithm>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace vb {

asio::awaitable<bool> RetryBackoff::wait() {
    timer_.expires_after(step_);
    step_ = std::min(step_ * 2, longest_step);
    asio::error_code error;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, error));
    co_return error != asio::error::operation_aborted;
}

}  // namespace vb
