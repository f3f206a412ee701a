#pragma once
// `sync_state.json`: per cloud user, what the service has agreed with the
// cloud: connection generations, removals still owed, the synced rule-set
// version, a rule-set edit still to push and a looser cloud rule set waiting
// for the locks to end. Nothing is kept in memory; each
// operation reads (and, if it changes something, rewrites) the file under one
// process-wide mutex. No operation fails its caller; failures are logged.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "state/rule_config.hpp"

namespace vb {

struct UserState {
    std::map<std::string, std::int64_t> generations;  // broker login to the cloud's generation
    std::vector<std::string> pending_deletes;
    std::int64_t rules_version = 0;
    std::optional<RuleConfig> pending_rules_push;
    std::optional<RuleConfig> pending_rules_pull;

    bool operator==(const UserState&) const = default;
};

struct State {
    std::map<std::string, UserState> users;

    bool operator==(const State&) const = default;
};

std::filesystem::path sync_state_path();

std::int64_t synced_rules_version(const std::string& user);
std::int64_t connection_generation(const std::string& user, const std::string& login);
std::vector<std::string> pending_deletes(const std::string& user);
bool delete_pending(const std::string& user, const std::string& login);
std::optional<RuleConfig> pending_rules_push(const std::string& user);
std::optional<RuleConfig> pending_rules_pull(const std::string& user);

// Each creates the user's entry when missing and always writes the file.
// A generation never decreases; a new login's negative generation is stored as 0.
void set_connection_generation(const std::string& user, const std::string& login, std::int64_t generation);
void set_rules_version(const std::string& user, std::int64_t version);
void add_pending_delete(const std::string& user, const std::string& login);
void clear_pending_delete(const std::string& user, const std::string& login);
void set_pending_rules_push(const std::string& user, const RuleConfig& rules);
// The user's cloud rule set that would loosen the rules in force while a lock
// holds; none once it is taken or no longer looser.
void set_pending_rules_pull(const std::string& user, const std::optional<RuleConfig>& rules);
// Clears the pending push only while it is still the rule set that was sent,
// so that an edit recorded while the push was under way is pushed next.
// True when nothing newer is pending afterwards.
bool clear_pending_rules_push(const std::string& user, const RuleConfig& sent);

}  // namespace vb

template <>
struct json::Record<vb::UserState> {
    using R = vb::UserState;
    static constexpr std::string_view name = "UserState";
    static constexpr auto members = std::tuple{
        json::defaulted("generations", &R::generations),
        json::defaulted("pending_deletes", &R::pending_deletes),
        json::defaulted("rules_version", &R::rules_version),
        json::defaulted("pending_rules_push", &R::pending_rules_push),
        json::defaulted("pending_rules_pull", &R::pending_rules_pull),
    };
};

template <>
struct json::Record<vb::State> {
    static constexpr std::string_view name = "State";
    static constexpr auto members = std::tuple{json::defaulted("users", &vb::State::users)};
};
