#pragma once
// Standard Base64, as the front end hands over files, the release manifest
// carries signatures and the service stores protected secrets.

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The bytes of standard Base64 with canonical padding and nothing else; none
// when the text is not exactly that.
std::optional<std::string> decode_base64(std::string_view text);

// Standard Base64 of the bytes, with padding.
std::string encode_base64(std::string_view bytes);

}  // namespace text
