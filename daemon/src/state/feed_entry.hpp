#pragma once
// One broker session's live figures in the feed registry, keyed by its
// session key. The feed poller fills it; the helpers of feed_helpers.hpp read
// the figures and record the connection's health.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/account_cache.hpp"
#include "state/session_records.hpp"

namespace vb {

struct FeedEntry {
    std::string broker;  // broker id, "" counting as "tradovate"
    bool demo = false;
    SessionOrigin origin = SessionOrigin::confirmed;
    std::optional<std::string> owner_user_id;
    std::uint64_t generation = 0;  // the feed start that created this entry
    std::vector<AccountSnapshot> accounts;
    double realized_pnl = 0;  // of the trading day
    double open_pnl = 0;
    double discipline_score = 100;  // 0 to 100
    std::uint32_t trade_count = 0;
    std::uint32_t contracts = 0;
    std::uint32_t contracts_one_symbol = 0;
    std::uint32_t open_positions = 0;
    std::uint32_t round_trip_count = 0;
    bool degraded = false;
    bool reauthorization_required = false;
    std::optional<std::string> last_error;
};

using FeedMap = std::map<std::string, FeedEntry>;

}  // namespace vb
