#pragma once
// Reaching a flat broker session before a block: observe the open positions
// and working orders, or, with the user's consent, close them first. Both
// ways answer "confirmed flat" and record every failure and every exposure
// found as a "flatten_failed" event, written through `findings` (a finding
// that repeats is written down once per 10 minutes; a flat answer clears the
// session's). The calls block; run them off the async runtime.

#include <cstdint>
#include <string>
#include <vector>

#include "broker_api/rest_client.hpp"
#include "eventlog/finding_rows.hpp"
#include "http/client.hpp"
#include "state/feed_helpers.hpp"

namespace vb {

// What every call here needs of the session.
struct BrokerAccess {
    http::Client& client;
    std::string rest_base;
    std::string token;
};

// What a look at a session's exposure found. Only an exposure that was read
// (`open`) may hold a block back; one that cannot be read never does.
enum class Exposure { flat, open, unreadable };

// One open position of the session's accounts; its quantity is never 0.
using OpenPosition = PositionFields;

// The open positions of the given accounts (GET {rest}/position/list).
BrokerResult<std::vector<OpenPosition>> list_positions(const BrokerAccess& broker, const std::vector<std::int64_t>& account_ids);

// The ids of one account's working orders (GET {rest}/order/list?accountId=).
BrokerResult<std::vector<std::int64_t>> list_working_orders(const BrokerAccess& broker, std::int64_t account_id);

// Flat when no position is open and no order is working; changes nothing at
// the broker. `label` (the session key) starts every event text.
Exposure observe_exposure(const std::string& label, const BrokerAccess& broker, const std::vector<std::int64_t>& account_ids,
                          FindingRows& findings);

// Liquidates every position (two passes, 2 s apart), cancels every working
// order, then answers the observer's verdict.
Exposure consented_close(const std::string& label, const BrokerAccess& broker, const std::vector<std::int64_t>& account_ids,
                         FindingRows& findings);

}  // namespace vb
