#pragma once
// The signed-in user's credential store (Windows Credential Manager, generic
// credentials): one secret per target name, replaced whole on write.
//
// On Linux a small stand-in keeps one file per target, mode 0600, in a 0700
// folder of the user's data ($VELBROOK_CREDENTIAL_DIR, else
// $XDG_DATA_HOME/velbrook/credentials, else ~/.local/share/velbrook/credentials).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pal {

// The Credential Manager's failures carry its Windows error code in this
// category; the stand-in's file errors come in the generic category.
const std::error_category& credential_store_category();

inline constexpr int error_invalid_parameter = 87;
inline constexpr int error_invalid_flags = 1004;
inline constexpr int error_no_such_logon_session = 1312;
inline constexpr int error_bad_username = 2202;

// The secret's bytes, or none when no credential has that target.
std::expected<std::optional<std::string>, std::error_code> read_credential(std::string_view target);

std::expected<void, std::error_code> write_credential(std::string_view target, std::string_view secret);

// Deleting a credential that does not exist succeeds.
std::expected<void, std::error_code> delete_credential(std::string_view target);

}  // namespace pal
