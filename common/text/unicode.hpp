#pragma once
// UTF-8 and UTF-16 text helpers shared by the service and the shell.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text: well-formed sequences copied, each maximal ill-formed
// part replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at `i` (before the end), or 0
// when it is ill-formed; `maximal` receives the length of the ill-formed part
// that lossy_utf8 replaces there.
std::size_t utf8_sequence_at(std::string_view bytes, std::size_t i, std::size_t& maximal);

// UTF-16 bytes of the given order as UTF-8 text: an unpaired surrogate
// becomes U+FFFD; an odd last byte is dropped.
std::string lossy_utf16(std::string_view bytes, bool little_endian);

// UTF-16 little-endian bytes as UTF-8 text; none when the length is odd or a
// surrogate is unpaired.
std::optional<std::string> utf16le_to_utf8(std::string_view bytes);

// Valid UTF-8 text as UTF-16 little-endian bytes.
std::string utf8_to_utf16le(std::string_view text);

// The text without the Unicode White_Space characters at both ends.
std::string_view trim_unicode(std::string_view text);

}  // namespace text
