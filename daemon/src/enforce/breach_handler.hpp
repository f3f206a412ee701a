#pragma once
// The enforcement steps after every good poll of a broker session: the
// session's position-limit step, then for every broker group of the feed
// registry its figures, cooldown, week result and loss streak, the rule
// checks, and the breach lock (or a pending breach while positions are
// open). Never fail: every failure is written to standard error.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "clock/trading_clock.hpp"
#include "context/daemon_context.hpp"
#include "http/client.hpp"

namespace vb {

// What the step borrows from the calling poller.
struct PollingSession {
    http::Client& client;
    std::string rest_base;
    std::string token;
    std::vector<std::int64_t> account_ids;
    std::string group_key;    // the session's broker group
    std::string session_key;  // its key in the session store and the feed registry
    UnixSeconds read_at;      // when the poll that triggered the step began reading the broker
};

// The session's broker-lock record kept in step with its group's lock, as
// the published lock state shows it (Tradovate groups only). Blocks: the
// poller runs it on the thread that carried the poll, right after it.
void position_limit_step(const DaemonContext& context, const PollingSession& session);

asio::awaitable<void> enforce_group_rules(DaemonContext context, const PollingSession& session);

}  // namespace vb
