#pragma once
// What a local client may ask of the service over the pipe: one JSON object
// per frame, selected by its `type` member. The reader turns the parsed value
// into a request or into the refusal text that the "bad request" reply
// carries.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "layers/block_layers.hpp"
#include "state/rule_config.hpp"
#include "state/session_records.hpp"

namespace vb {

struct PingRequest {};
struct GetStatusRequest {};
struct ApplyBlockRequest {
    std::vector<Target> targets;
};
struct ConnectFeedRequest {
    TradovateCreds creds;
    std::optional<std::string> broker;  // none: the default broker
};
struct ConnectOAuthRequest {
    std::string access_token;
    bool demo = false;  // read and checked; both environments are started
    std::optional<std::string> broker;
};
struct GetFeedRequest {};
struct DisconnectRequest {
    std::optional<std::string> login;
};
// The most windows a rule set sent with set_rules may hold: far beyond what
// any choice of time rules produces, and small enough that comparing rule
// sets stays cheap.
inline constexpr std::size_t max_time_windows = 128;

struct SetRulesRequest {
    RuleConfig rules;
    bool sync_cloud = true;
};
struct GetRulesRequest {};
struct SetCloudAuthRequest {
    std::string api_base_url;
    std::optional<std::string> protection_api_base_url;
    std::string jwt;
    std::string user_id;
    std::string device_id;  // required in the request; the service keeps its own identity
};
struct ClearCloudAuthRequest {};

// In the order of the type list; the index is the request's number.
using AppRequest = std::variant<PingRequest, GetStatusRequest, ApplyBlockRequest, ConnectFeedRequest,
                                ConnectOAuthRequest, GetFeedRequest, DisconnectRequest, SetRulesRequest,
                                GetRulesRequest, SetCloudAuthRequest, ClearCloudAuthRequest>;

// How a frame's text is parsed: in every object a repeated key keeps its last
// value and the keys are in ascending byte order; ill-formed UTF-8 in a
// string reads as U+FFFD.
inline constexpr json::ReadOptions request_reading{.ordered_members = true, .replace_ill_formed = true};

// Reads a value parsed so. The error is the refusal text, without position.
std::expected<AppRequest, std::string> parse_app_request(const json::Value& value);

struct ReadRequest {
    AppRequest request;
    std::optional<std::string> token;  // the `token` member when it is text
};

// A frame's text read as a request. The error is the fault the "bad
// request" reply names: the JSON reader's text with its position, or the
// request reader's refusal.
std::expected<ReadRequest, std::string> read_app_request(std::string_view text);

// Whether the request needs the capability token.
bool request_needs_token(const AppRequest& request);

std::string_view default_broker();

// The broker group a block target stands for.
std::string target_group(const Target& target);

}  // namespace vb
