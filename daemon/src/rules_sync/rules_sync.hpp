#pragma once
// Keeps the rule set in force in step with the signed-in user's cloud copy.
// A rule set edited here waits in `sync_state.json` as the user's pending
// push until the cloud takes it (or refuses it for a newer edit, whose rules
// are then adopted); a pull adopts the cloud's copy once no push is pending.
// The cloud's rules replace the rules in force only when they are the
// owner's and no lock holds or is owed; otherwise they may only tighten them.
// Neither operation fails its caller: outcomes are logged or recorded.
// Several runs may overlap; none holds a lock across a request.

#include <cstdint>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "json/value.hpp"
#include "state/rule_config.hpp"

namespace vb {

// `{"base_version":n,"rules":{...}}`.
json::Value rules_push_body(std::int64_t base_version, const RuleConfig& rules);

asio::awaitable<void> push_rules(DaemonContext context);
asio::awaitable<void> pull_rules(DaemonContext context);

}  // namespace vb
