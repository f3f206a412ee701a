#pragma once
// Minisign signatures (Ed25519) over a downloaded file.

#include <expected>
#include <string>
#include <string_view>

namespace shell::update {

// Checks that `data` was signed by the holder of `public_key`. Both are given
// as the standard Base64 of their minisign file's text: the public key file
// (a comment line, then the Base64 of "Ed", the key id and the key) and the
// signature file (a comment line, the signature line, "trusted comment: "
// with its text, and the global signature over the signature and that text).
// Accepts the pre-hashed form (BLAKE2b-512 of the data) and the legacy form
// (the data itself). The error text says what did not hold.
std::expected<void, std::string> verify_minisign(std::string_view public_key, std::string_view signature,
                                                 std::string_view data);

}  // namespace shell::update
