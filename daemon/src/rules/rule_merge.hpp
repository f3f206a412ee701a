#pragma once
// A rule set that arrives over the pipe may tighten the rules in force but
// never loosen them: limits only get stricter, the rules stay on, and no
// minute of the week that enforcement blocks is freed. Linear in the number
// of windows.

#include <optional>
#include <string>

#include "state/rule_config.hpp"

namespace vb {

// While a lock holds or is pending (`lock_held`), consent to close positions
// cannot be withdrawn: it would leave a pending breach waiting on positions
// the service was allowed to close. At other times the request's breach
// action is taken, so the consent stays revocable.
RuleConfig merge_stricter_rules(const RuleConfig& current, RuleConfig requested, bool lock_held);

// What a rule set sent over the pipe while `user` is signed in (none: signed
// out) changes in the rules in force, and what it hands to that user's cloud.
struct PipeRulesTaken {
    RuleConfig rules;                  // in force from now on: the stricter merge
    std::optional<std::string> owner;  // of the rules in force
    RuleConfig cloud_push;             // for the signed-in user's cloud rules
};

// Rules that belong to an account stay that account's (rules without owner
// become the user's): handed to whoever is signed in, they would take that
// account's looser cloud copy at the next pull with no lock in force. The
// cloud gets the merged set only when it is the user's own, so that a looser
// edit pushed back cannot lift the limits the merge keeps; another account's
// limits never go into this user's cloud, which then gets the request's own.
PipeRulesTaken take_pipe_rules(const RuleConfig& current, const std::optional<std::string>& current_owner,
                               const RuleConfig& requested, const std::optional<std::string>& user, bool lock_held);

// What a rule set pulled from `user`'s cloud changes in the rules in force.
struct CloudRulesTaken {
    RuleConfig rules;                   // in force from now on
    std::optional<std::string> owner;   // of the rules in force
    std::optional<RuleConfig> pending;  // the owner's looser set, taken once no lock holds
};

// The cloud's set replaces the rules in force only when they are the user's
// own and no lock holds or is owed. Otherwise it may only tighten them, like
// a pipe edit: another account's set never loosens them nor takes over their
// ownership (rules without owner become the user's), and the owner's looser
// set waits.
CloudRulesTaken take_cloud_rules(const RuleConfig& current, const std::optional<std::string>& current_owner,
                                 const RuleConfig& cloud, const std::string& user, bool lock_held);

}  // namespace vb
