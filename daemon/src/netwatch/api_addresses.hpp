#pragma once
// The addresses of the broker's API hosts, which the network watch follows.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "state/netwatch_shared.hpp"

namespace vb {

// The live and demo REST API hosts and the market-data host, settings of
// the build. Test builds watch only $VELBROOK_TEST_WATCHED_HOST, a loopback
// address, and nothing without it.
std::vector<std::string> watched_api_hosts();

// Each host resolved with port 443 by the system resolver; failures are
// skipped, the unspecified addresses dropped. Sorted texts, each once (IPv6
// included).
asio::awaitable<std::vector<std::string>> resolve_host_addresses(std::vector<std::string> hosts);

asio::awaitable<std::vector<std::string>> resolve_broker_api_addresses();

// The IPv4 addresses among the texts, in network byte order, sorted, each
// once.
std::vector<std::uint32_t> ipv4_addresses(const std::vector<std::string>& texts);

// Re-resolves the hosts and replaces the watched addresses; when no IPv4
// address comes back the previous ones stay.
asio::awaitable<void> refresh_watched_addresses(NetwatchShared& shared);

}  // namespace vb
