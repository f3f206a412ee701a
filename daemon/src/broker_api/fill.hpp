#pragma once
// One element of the broker's fill list.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace vb {

struct Fill {
    std::string timestamp;  // RFC 3339 date-time
    std::int64_t contract_id = 0;
    std::optional<std::string> symbol;
    std::string action;  // "Buy" and "Sell" count
    std::int64_t qty = 0;
    double price = 0;

    bool operator==(const Fill&) const = default;
};

}  // namespace vb

// Also read from an array of exactly six values in this order.
template <>
struct json::Record<vb::Fill> {
    using R = vb::Fill;
    static constexpr std::string_view name = "Fill";
    static constexpr auto members = std::tuple{
        json::required("timestamp", &R::timestamp),
        json::required("contractId", &R::contract_id),
        json::optional("symbol", &R::symbol),
        json::required("action", &R::action),
        json::required("qty", &R::qty),
        json::required("price", &R::price),
    };
};
