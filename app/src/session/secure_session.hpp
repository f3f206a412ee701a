#pragma once
// The front end's cloud session, kept in the user's credential store instead
// of the webview's storage.

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "json/record.hpp"

namespace shell {

struct SecureSession {
    std::string access_token;
    std::string refresh_token;
};

// The credential store's failure as the front end reads it.
std::string credential_store_error_text(const std::error_code& error);

// Both tokens must be non-blank; a failed save keeps the earlier credential.
std::expected<void, std::string> secure_session_save(const SecureSession& session);
// None when no session is stored.
std::expected<std::optional<SecureSession>, std::string> secure_session_load();
std::expected<void, std::string> secure_session_clear();
// Asks the next start to delete the webview's stored local data, unless that
// has already been done once.
std::expected<void, std::string> secure_session_cleanup_legacy();

}  // namespace shell

// Read from an object with both tokens, or from an array of the two.
template <>
struct json::Record<shell::SecureSession> {
    static constexpr std::string_view name = "SecureSession";
    static constexpr auto members = std::tuple{
        json::required("accessToken", &shell::SecureSession::access_token),
        json::required("refreshToken", &shell::SecureSession::refresh_token),
    };
};
