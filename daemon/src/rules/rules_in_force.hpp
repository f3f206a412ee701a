#pragma once
// The rule set in force and the account it belongs to, read and replaced as a
// pair. An update holds `rules_update` from its read to its replace, so two
// updates never merge against the same copy; each slot is held only for its
// own copy or replace, so enforcement never waits on an update's slow work.

#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"
#include "state/rule_config.hpp"

namespace vb {

struct RulesInForce {
    RuleConfig rules;
    std::optional<std::string> owner;

    bool operator==(const RulesInForce&) const = default;
};

asio::awaitable<RulesInForce> read_rules_in_force(const DaemonContext& context);

// Puts `replacement` in force without writing it: it came from the store.
asio::awaitable<void> put_rules_in_force(const DaemonContext& context, RulesInForce replacement);

// Writes `replacement` to the rules store and puts it in force. It goes into
// force even when the write fails: every caller has already held it to what
// may replace the rules, so a stricter set holds at once rather than after a
// save that may never come, and the next change writes the whole set again.
// The failed write is handed back (and logged by the store).
asio::awaitable<std::expected<void, std::string>> store_rules_in_force(const DaemonContext& context,
                                                                        RulesInForce replacement);

}  // namespace vb
