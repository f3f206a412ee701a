#pragma once
// The web domains that the managed hosts section can block.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

// Bare domain, trading web application, www host, live and demo environments.
inline constexpr std::array<std::string_view, 5> tradovate_web_domains{
    "tradovate.com", "trader.tradovate.com", "www.tradovate.com", "live.tradovate.com", "demo.tradovate.com",
};

struct BrokerDomains {
    std::string_view key;  // as the cloud's access locks name the product
    std::span<const std::string_view> domains;
};

// The brokers whose web access the cloud's access locks can block (Tradovate
// is not one of them), in table order.
std::span<const BrokerDomains> broker_domain_table();

// The given hosts, in their order, that are domains of some table row.
std::vector<std::string> filter_broker_domains(const std::vector<std::string>& hosts);

}  // namespace vb
