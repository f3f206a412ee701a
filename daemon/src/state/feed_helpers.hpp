#pragma once
// Pure helpers over the feed registry and the broker's JSON lists. None keeps
// state, takes a lock or fails; the caller holds the lock of what it passes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "state/feed_map.hpp"

namespace vb {

// Records the cloud's word on a connection's health with the user-facing text.
void set_connection_health(FeedMap& feeds, const std::string& key, bool degraded, bool reauthorization_required);

// The order's id when it belongs to the account and is still working.
std::optional<std::int64_t> read_order_fields(const json::Value& order, std::int64_t account_id);

struct PositionFields {
    std::int64_t account_id = 0;
    std::int64_t contract_id = 0;
    std::uint32_t quantity = 0;  // the net position's size; the side is not kept

    bool operator==(const PositionFields&) const = default;
};

// An open position of one of the accounts.
std::optional<PositionFields> read_position_fields(const json::Value& position, const std::vector<std::int64_t>& account_ids);

}  // namespace vb
