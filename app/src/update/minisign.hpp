#pragma once
// Minisign signatures (Ed25519) over a downloaded file.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "pal/held_file.hpp"

namespace shell::update {

// Checks that the file held as `file` was signed by the holder of
// `public_key`, and gives the signature's trusted comment; the file is read
// through its hold, so what is checked is what is held. Both are given
// as the standard Base64 of their minisign file's text: the public key file
// (a comment line, then the Base64 of "Ed", the key id and the key) and the
// signature file (a comment line, the signature line, "trusted comment: "
// with its text, and the global signature over the signature and that text).
// Accepts the pre-hashed form (BLAKE2b-512 of the data) and the legacy form
// (the data itself; the file is then read whole). The error text says what
// did not hold.
std::expected<std::string, std::string> verify_minisign(std::string_view public_key, std::string_view signature,
                                                        const pal::HeldFile& file);
// The same for the file at `file`, held while it is checked.
std::expected<std::string, std::string> verify_minisign(std::string_view public_key, std::string_view signature,
                                                        const std::filesystem::path& file);

// What a minisign signature over the file covers: its BLAKE2b-512 for the
// pre-hashed form (read piece by piece), else the whole file.
std::expected<std::string, std::string> minisign_message(const pal::HeldFile& file, bool prehashed);
std::expected<std::string, std::string> minisign_message(const std::filesystem::path& file, bool prehashed);

}  // namespace shell::update
