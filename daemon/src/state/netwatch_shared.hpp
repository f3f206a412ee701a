#pragma once
// What the network watch shares with the feed pollers: the change signal that
// tells them the broker's API saw traffic, and the addresses it watches.

#include <cstdint>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "runtime/async_mutex.hpp"
#include "runtime/change_signal.hpp"

namespace vb {

struct NetwatchShared {
    explicit NetwatchShared(asio::any_io_executor executor) : watched_addresses(std::move(executor), {}) {}

    ChangeSignal changes;
    // IPv4 addresses in the connection table's byte order, sorted, distinct.
    Shared<std::vector<std::uint32_t>> watched_addresses;
};

}  // namespace vb
