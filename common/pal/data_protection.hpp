#pragma once
// Machine-scope data protection: bytes sealed so that only this machine can
// open them again.
//
// On Linux: a libsodium secret box under a random per-machine key, created on
// first use in a file only its owner can read ($VELBROOK_MACHINE_KEY_FILE,
// else /var/lib/velbrook-protect/machine.key). There is no built-in key.

#include <expected>
#include <string>
#include <string_view>

namespace pal {

// Seals `plain`; the result is binary.
std::expected<std::string, std::string> protect_data(std::string_view plain);

// Opens what `protect_data` sealed on this machine; fails for anything else.
std::expected<std::string, std::string> unprotect_data(std::string_view sealed);

}  // namespace pal
