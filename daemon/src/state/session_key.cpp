#include "state/session_key.hpp"

#include <bit>
#include <optional>

#include <fmt/core.h>

#include "json/reader.hpp"

namespace vb {
namespace {

std::optional<unsigned> base64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    if (c == '-') return 62u;
    if (c == '_') return 63u;
    return std::nullopt;
}

// Unpadded base64url up to the first "="; leftover bits are dropped.
std::optional<std::string> decode_base64url(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const auto value = base64url_value(c);
        if (!value) return std::nullopt;
        buffer = (buffer << 6) | *value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> token_payload_subject(std::string_view token) {
    const auto first_dot = token.find('.');
    if (first_dot == std::string_view::npos) return std::nullopt;
    std::string_view payload = token.substr(first_dot + 1);
    payload = payload.substr(0, payload.find('.'));
    const auto bytes = decode_base64url(payload);
    if (!bytes) return std::nullopt;
    const auto document = json::parse(*bytes);
    if (!document || !document->is_object()) return std::nullopt;
    const json::Value* sub = document->find("sub");
    if (sub == nullptr || !sub->is_string()) return std::nullopt;
    return sub->as_string();
}

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t m = 0;
        for (int b = 7; b >= 0; --b) m = (m << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]);
        s.absorb(m);
    }
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
    for (std::size_t b = 0; i + b < bytes.size(); ++b) {
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
    }
    s.absorb(last);
    s.v2 ^= 0xFF;
    for (int r = 0; r < 3; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string token_subject(std::string_view access_token) {
    if (auto subject = token_payload_subject(access_token)) return *subject;
    std::string bytes(access_token);
    bytes.push_back(static_cast<char>(0xFF));
    return fmt::format("{:x}", siphash13(0, 0, bytes));
}

std::string session_key_for_auth(const Auth& auth) {
    if (const auto* password = std::get_if<PasswordAuth>(&auth)) return password->broker + "/" + password->creds.name;
    const auto& oauth = std::get<OAuthAuth>(auth);
    return oauth.broker + "/" + token_subject(oauth.access_token) + "/" + (oauth.demo ? "demo" : "live");
}

}  // namespace vb
