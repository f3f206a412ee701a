#include "netwatch/api_addresses.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vb {

std::vector<std::string> watched_api_hosts() {
#ifdef VELBROOK_TEST_HOOKS
    const char* host = std::getenv("VELBROOK_TEST_WATCHED_HOST");
    if (host == nullptr || !std::string_view(host).starts_with("127.")) return {};
    return {host};
#else
    return {VELBROOK_BROKER_LIVE_HOST, VELBROOK_BROKER_DEMO_HOST, VELBROOK_BROKER_MD_HOST};
#endif
}

asio::awaitable<std::vector<std::string>> resolve_host_addresses(std::vector<std::string> hosts) {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    std::set<std::string> texts;
    for (const std::string& host : hosts) {
        asio::error_code failed;
        const auto results =
            co_await resolver.async_resolve(host, "443", asio::redirect_error(asio::use_awaitable, failed));
        if (failed) continue;
        for (const auto& entry : results) {
            const asio::ip::address address = entry.endpoint().address();
            if (!address.is_unspecified()) texts.insert(address.to_string());
        }
    }
    co_return std::vector<std::string>(texts.begin(), texts.end());
}

asio::awaitable<std::vector<std::string>> resolve_broker_api_addresses() {
    co_return co_await resolve_host_addresses(watched_api_hosts());
}

std::vector<std::uint32_t> ipv4_addresses(const std::vector<std::string>& texts) {
    std::vector<std::uint32_t> addresses;
    for (const std::string& text : texts) {
        asio::error_code not_ipv4;
        const auto address = asio::ip::make_address_v4(text, not_ipv4);
        if (not_ipv4) continue;
        // The bytes in network order, as the connection table holds them.
        const auto bytes = address.to_bytes();
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        addresses.push_back(value);
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

asio::awaitable<void> refresh_watched_addresses(NetwatchShared& shared) {
    auto addresses = ipv4_addresses(co_await resolve_broker_api_addresses());
    if (addresses.empty()) co_return;
    auto guard = co_await shared.watched_addresses.mutex.lock();
    shared.watched_addresses.value = std::move(addresses);
}

}  // namespace vb
