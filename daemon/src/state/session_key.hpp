#pragma once
// The session key that names a broker session everywhere in the service:
// "broker/login" for a password session, "broker/subject/demo|live" for an
// OAuth session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/session_records.hpp"

namespace vb {

std::string session_key_for_auth(const Auth& auth);

// The `sub` of the token's payload, or the token's fallback hash in lowercase
// hexadecimal when it has none.
std::string token_subject(std::string_view access_token);

// The `sub` of the token's payload; none when the token carries none.
std::optional<std::string> token_payload_subject(std::string_view access_token);

// SipHash-1-3 with a given 128-bit key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace vb
