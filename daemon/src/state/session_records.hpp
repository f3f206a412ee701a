#pragma once
// A stored broker session: how the service signs in to the broker, where the
// session came from and which cloud user it belongs to.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/record.hpp"

namespace vb {

// The broker's password sign-in fields, snake_case as stored.
struct TradovateCreds {
    std::string name;
    std::string password;
    std::string app_id;
    std::string app_version;
    std::int64_t cid = 0;
    std::string sec;
    std::string device_id;
    bool demo = false;

    bool operator==(const TradovateCreds&) const = default;
};

struct PasswordAuth {
    TradovateCreds creds;
    std::string broker = "tradovate";

    bool operator==(const PasswordAuth&) const = default;
};

struct OAuthAuth {
    std::string access_token;
    bool demo = false;
    std::string broker = "tradovate";

    bool operator==(const OAuthAuth&) const = default;
};

// Tagged by `kind`: "password" or "o_auth".
using Auth = std::variant<PasswordAuth, OAuthAuth>;

enum class SessionOrigin { local_pending, confirmed, adopted };

struct Stored {
    Auth auth;
    SessionOrigin origin = SessionOrigin::confirmed;
    std::optional<std::string> owner_user_id;

    bool operator==(const Stored&) const = default;
};

}  // namespace vb

template <>
struct json::Record<vb::TradovateCreds> {
    using R = vb::TradovateCreds;
    static constexpr std::string_view name = "TradovateCreds";
    static constexpr auto members = std::tuple{
        json::required("name", &R::name),         json::required("password", &R::password),
        json::required("app_id", &R::app_id),     json::required("app_version", &R::app_version),
        json::required("cid", &R::cid),           json::required("sec", &R::sec),
        json::required("device_id", &R::device_id), json::defaulted("demo", &R::demo),
    };
};

template <>
struct json::Record<vb::PasswordAuth> {
    static constexpr std::string_view name = "Auth";
    static constexpr auto members = std::tuple{
        json::required("creds", &vb::PasswordAuth::creds),
        json::defaulted("broker", &vb::PasswordAuth::broker),
    };
};

template <>
struct json::Record<vb::OAuthAuth> {
    static constexpr std::string_view name = "Auth";
    static constexpr auto members = std::tuple{
        json::required("access_token", &vb::OAuthAuth::access_token),
        json::required("demo", &vb::OAuthAuth::demo),
        json::defaulted("broker", &vb::OAuthAuth::broker),
    };
};

template <>
struct json::EnumNames<vb::SessionOrigin> {
    static constexpr std::array<std::string_view, 3> names{"local_pending", "confirmed", "adopted"};
};

// The tagged form: `kind` first, then the variant's own members.
template <>
struct json::Codec<vb::Auth> {
    static constexpr std::string_view expected = "internally tagged enum Auth";
    static Result<vb::Auth> read(const Value& v);
    static Value write(const vb::Auth& auth);
};

template <>
struct json::Record<vb::Stored> {
    static constexpr std::string_view name = "Stored";
    static constexpr auto members = std::tuple{
        json::required("auth", &vb::Stored::auth),
        json::defaulted("origin", &vb::Stored::origin),
        json::defaulted("owner_user_id", &vb::Stored::owner_user_id),
    };
};
