#pragma once
// A secret kept in a stored file: sealed with the machine's data protection
// and stored as a marker and the Base64 of the sealed bytes. Any other text
// read back is a plain value stored before secrets were protected.

#include <expected>
#include <string>

namespace vb {

// The stored form of `plain`, or the protection's error text.
std::expected<std::string, std::string> protect_secret(const std::string& plain);

// The secret of a stored form; a text without the marker as it is.
std::expected<std::string, std::string> unprotect_secret(const std::string& stored);

}  // namespace vb
