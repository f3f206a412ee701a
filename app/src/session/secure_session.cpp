#include "session/secure_session.hpp"

#include <filesystem>

#include "core/app_local_file.hpp"
#include "pal/atomic_file.hpp"
#include "pal/credential_store.hpp"
#include "text/unicode.hpp"

namespace shell {
namespace {

// The one credential of the shell: user `app-session` of service `Velbrook`.
constexpr std::string_view credential_target = "app-session.Velbrook";
// The store's limit on a secret, in bytes of UTF-16.
constexpr std::size_t max_secret_bytes = 2560;

bool blank(const std::string& token) { return text::trim_unicode(token).empty(); }

std::string windows_error_name(int code) {
    switch (code) {
        case pal::error_bad_username: return "Windows ERROR_BAD_USERNAME";
        case pal::error_invalid_flags: return "Windows ERROR_INVALID_FLAGS";
        case pal::error_invalid_parameter: return "Windows ERROR_INVALID_PARAMETER";
        default: return "Windows error code " + std::to_string(code);
    }
}

}  // namespace

std::string credential_store_error_text(const std::error_code& error) {
    if (error.category() != pal::credential_store_category()) {
        return "Platform secure storage failure: " + error.message();
    }
    if (error.value() == pal::error_no_such_logon_session) {
        return "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION";
    }
    return "Platform secure storage failure: " + windows_error_name(error.value());
}

std::expected<void, std::string> secure_session_save(const SecureSession& session) {
    if (blank(session.access_token) || blank(session.refresh_token)) {
        return std::unexpected("secure session requires access and refresh tokens");
    }
    const std::string secret = text::utf8_to_utf16le(json::to_text(session, json::Layout::compact));
    if (secret.size() > max_secret_bytes) {
        return std::unexpected("Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    }
    if (auto written = pal::write_credential(credential_target, secret); !written) {
        return std::unexpected(credential_store_error_text(written.error()));
    }
    return {};
}

std::expected<std::optional<SecureSession>, std::string> secure_session_load() {
    auto secret = pal::read_credential(credential_target);
    if (!secret) return std::unexpected(credential_store_error_text(secret.error()));
    if (!*secret) return std::optional<SecureSession>{};
    const auto text = text::utf16le_to_utf8(**secret);
    if (!text) return std::unexpected("Data is not UTF-8 encoded");
    auto session = json::from_text<SecureSession>(*text);
    if (!session) return std::unexpected(session.error().text());
    if (blank(session->access_token) || blank(session->refresh_token)) {
        return std::unexpected("stored secure session is incomplete");
    }
    return std::optional<SecureSession>{std::move(*session)};
}

std::expected<void, std::string> secure_session_clear() {
    if (auto deleted = pal::delete_credential(credential_target); !deleted) {
        return std::unexpected(credential_store_error_text(deleted.error()));
    }
    return {};
}

std::expected<void, std::string> secure_session_cleanup_legacy() {
    auto done = app_local_file("secure-session-cleanup-done");
    if (!done) return std::unexpected(done.error());
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(*done, ec);
    if (!ec && std::filesystem::exists(status)) return {};
    auto pending = app_local_file("secure-session-cleanup-pending");
    if (!pending) return std::unexpected(pending.error());
    std::filesystem::create_directories(pending->parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    if (auto written = pal::write_file_atomic(*pending, "pending"); !written) return std::unexpected(written.error().message());
    return {};
}

}  // namespace shell
