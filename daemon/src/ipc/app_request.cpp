#include "ipc/app_request.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/core.h>

#include "json/record.hpp"

template <>
struct json::Codec<vb::Target> {
    static constexpr std::string_view expected = "internally tagged enum Target";
    static Result<vb::Target> read(const Value& v);
};

template <>
struct json::Record<vb::ApplyBlockRequest> {
    static constexpr std::string_view name = "ApplyBlock";
    static constexpr auto members = std::tuple{json::required("targets", &vb::ApplyBlockRequest::targets)};
};

template <>
struct json::Record<vb::ConnectFeedRequest> {
    static constexpr std::string_view name = "ConnectFeed";
    static constexpr auto members = std::tuple{
        json::required("creds", &vb::ConnectFeedRequest::creds),
        json::defaulted("broker", &vb::ConnectFeedRequest::broker),
    };
};

template <>
struct json::Record<vb::ConnectOAuthRequest> {
    static constexpr std::string_view name = "ConnectOAuth";
    static constexpr auto members = std::tuple{
        json::required("access_token", &vb::ConnectOAuthRequest::access_token),
        json::defaulted("demo", &vb::ConnectOAuthRequest::demo),
        json::defaulted("broker", &vb::ConnectOAuthRequest::broker),
    };
};

template <>
struct json::Record<vb::DisconnectRequest> {
    static constexpr std::string_view name = "Disconnect";
    static constexpr auto members = std::tuple{json::defaulted("login", &vb::DisconnectRequest::login)};
};

template <>
struct json::Record<vb::SetRulesRequest> {
    static constexpr std::string_view name = "SetRules";
    static constexpr auto members = std::tuple{
        json::required("rules", &vb::SetRulesRequest::rules),
        json::defaulted("sync_cloud", &vb::SetRulesRequest::sync_cloud),
    };
};

template <>
struct json::Record<vb::SetCloudAuthRequest> {
    using R = vb::SetCloudAuthRequest;
    static constexpr std::string_view name = "SetCloudAuth";
    static constexpr auto members = std::tuple{
        json::required("api_base_url", &R::api_base_url),
        json::defaulted("protection_api_base_url", &R::protection_api_base_url),
        json::required("jwt", &R::jwt),
        json::defaulted("user_id", &R::user_id),
        json::required("device_id", &R::device_id),
    };
};

namespace {

struct NinjaTraderMembers {
    std::optional<std::string> exe_path;
};

}  // namespace

template <>
struct json::Record<NinjaTraderMembers> {
    static constexpr std::string_view name = "Target";
    static constexpr auto members = std::tuple{json::defaulted("exe_path", &NinjaTraderMembers::exe_path)};
};

json::Result<vb::Target> json::Codec<vb::Target>::read(const Value& v) {
    if (!v.is_object()) return detail::invalid_type(v, expected);
    const Value* kind = v.find("kind");
    if (kind == nullptr) return detail::fail("missing field `kind`", v);
    if (!kind->is_string()) return detail::invalid_type(*kind, "variant identifier");
    if (kind->as_string() == "tradovate") return vb::Target{vb::TargetKind::tradovate, std::nullopt};
    if (kind->as_string() == "ninja_trader") {
        auto members = Codec<NinjaTraderMembers>::read(v);
        if (!members) return std::unexpected(std::move(members.error()));
        return vb::Target{vb::TargetKind::ninja_trader, std::move(members->exe_path)};
    }
    return detail::fail("unknown variant `" + kind->as_string() + "`, expected `tradovate` or `ninja_trader`", *kind);
}

namespace vb {
namespace {

constexpr std::array<std::string_view, std::variant_size_v<AppRequest>> request_types{
    "ping",       "get_status", "apply_block", "connect_feed",   "connect_oauth",    "get_feed",
    "disconnect", "set_rules",  "get_rules",   "set_cloud_auth", "clear_cloud_auth",
};

// Bit i set: request number i needs the capability token.
constexpr unsigned guarded_requests = 0x6D8;

std::string unknown_type_message(const std::string& given) {
    std::string message = "unknown variant `" + given + "`, expected one of ";
    for (std::size_t i = 0; i < request_types.size(); ++i) {
        if (i > 0) message += ", ";
        message += "`" + std::string(request_types[i]) + "`";
    }
    return message;
}

template <class T>
std::expected<AppRequest, std::string> read_members(const json::Value& value) {
    if constexpr (json::IsRecord<T>) {
        auto members = json::from_value<T>(value);
        if (!members) return std::unexpected(std::move(members.error().message));
        return AppRequest{std::move(*members)};
    } else {
        return AppRequest{T{}};
    }
}

template <std::size_t... I>
std::expected<AppRequest, std::string> read_by_index(std::size_t index, const json::Value& value,
                                                     std::index_sequence<I...>) {
    std::expected<AppRequest, std::string> result = std::unexpected(std::string{});
    ((index == I ? (result = read_members<std::variant_alternative_t<I, AppRequest>>(value), 0) : 0), ...);
    return result;
}

// The number of the request a `type` member names; none when absent.
std::expected<std::size_t, std::string> request_index(const json::Value* type) {
    if (type == nullptr) return std::unexpected(std::string("missing field `type`"));
    if (!type->is_string()) {
        return std::unexpected("invalid type: " + json::describe(*type) + ", expected variant identifier");
    }
    const auto found = std::find(request_types.begin(), request_types.end(), type->as_string());
    if (found == request_types.end()) return std::unexpected(unknown_type_message(type->as_string()));
    return static_cast<std::size_t>(found - request_types.begin());
}

template <std::size_t... I>
constexpr std::array<bool, sizeof...(I)> member_flags(std::index_sequence<I...>) {
    return {json::IsRecord<std::variant_alternative_t<I, AppRequest>>...};
}

// Whether request number i is read from members beside its type.
constexpr auto has_members = member_flags(std::make_index_sequence<std::variant_size_v<AppRequest>>{});

// By number, the request of a type that has no members (others are never
// made so).
template <std::size_t... I>
constexpr std::array<AppRequest (*)(), sizeof...(I)> request_makers(std::index_sequence<I...>) {
    return {+[] { return AppRequest(std::in_place_index<I>); }...};
}

constexpr auto make_request = request_makers(std::make_index_sequence<std::variant_size_v<AppRequest>>{});

}  // namespace

std::expected<AppRequest, std::string> parse_app_request(const json::Value& value) {
    if (!value.is_object()) {
        return std::unexpected("invalid type: " + json::describe(value) + ", expected internally tagged enum AppRequest");
    }
    const auto index = request_index(value.find("type"));
    if (!index) return std::unexpected(std::move(index.error()));
    auto request = read_by_index(*index, value, std::make_index_sequence<std::variant_size_v<AppRequest>>{});
    if (const auto* set_rules = request ? std::get_if<SetRulesRequest>(&*request) : nullptr) {
        const std::size_t windows = set_rules->rules.time_windows.size();
        if (windows > max_time_windows) {
            return std::unexpected(fmt::format("too many time windows: {}, at most {}", windows, max_time_windows));
        }
    }
    return request;
}

std::expected<ReadRequest, std::string> read_app_request(std::string_view text) {
    // A first look keeps only the type and the token, so that a request of
    // no members builds no value tree.
    static constexpr std::string_view first_look[] = {"type", "token"};
    std::optional<json::Value> looked[std::size(first_look)];
    const auto object = json::read_top_members(text, request_reading, first_look, looked);
    if (!object) return std::unexpected(object.error().text());
    std::optional<std::string> token;
    if (looked[1] && looked[1]->is_string()) token = std::move(looked[1]->as_string());
    if (*object) {
        const auto index = request_index(looked[0] ? &*looked[0] : nullptr);
        if (!index) return std::unexpected(std::move(index.error()));
        if (!has_members[*index]) {
            return ReadRequest{make_request[*index](), std::move(token)};
        }
    }
    // A request with members, or a value that is no request at all: read from the whole tree.
    const auto parsed = json::parse(text, request_reading);
    if (!parsed) return std::unexpected(parsed.error().text());
    auto request = parse_app_request(*parsed);
    if (!request) return std::unexpected(std::move(request.error()));
    return ReadRequest{std::move(*request), std::move(token)};
}

bool request_needs_token(const AppRequest& request) { return (guarded_requests >> request.index()) & 1u; }

std::string_view default_broker() { return "tradovate"; }

std::string target_group(const Target& target) {
    return target.kind == TargetKind::tradovate ? "tradovate" : "ninjatrader";
}

}  // namespace vb
