/*
 * Checks, repairs and converts UTF-8 and UTF-16 text. One function judges a UTF-8 sequence at a
 * position, and validation, repair, conversion to UTF-16 and trimming all step through their text
 * with it. One loop reads UTF-16 for both the strict and the lenient callers. Nothing here keeps
 * state between calls.
 */
#include "text/unicode.hpp"

#include <utility>

namespace text {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// The caller must keep `i` below the size, since the lead byte is read unchecked. The lead fixes
// the length and the range of the second byte; later bytes may be anything from 0x80 to 0xBF.
std::size_t utf8_sequence_at(std::string_view bytes, std::size_t i, std::size_t& maximal) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    maximal = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        // A continuation byte, 0xC0, 0xC1 or anything above 0xF4 cannot start a sequence, and
        // `maximal` stays 1.
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size()) return 0;
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
        // Grows only once a byte has been accepted. In E2 82 41 it stops at 2, so the two bytes
        // become one U+FFFD and the 41 is read afresh as a letter.
        maximal = k + 1;
    }
    return length;
}

namespace {

// The code point at `i` of valid-or-not UTF-8 and its length; a malformed
// byte counts as one character U+FFFD.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    std::size_t ignored = 0;
    const std::size_t length = utf8_sequence_at(s, i, ignored);
    // Steps one byte, not the maximal part, so a cut-off E2 82 yields two replacements here but
    // one in lossy_utf8.
    if (length == 0) return {replacement, 1};
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The mask strips the length marks from the lead, and each later byte adds six bits: E2 82 AC
    // gives 2, then 0x82, then 0x20AC.
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {c, length};
}

// UTF-16 as UTF-8; an unpaired surrogate fails a strict decode and becomes
// U+FFFD otherwise. An odd last byte is ignored.
std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian, bool strict) {
    // Assembles unit `n` from its two bytes. It checks no bounds, so `n` must stay below `units`.
    const auto unit = [&](std::size_t n) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[2 * n]);
        const auto second = static_cast<unsigned char>(bytes[2 * n + 1]);
        return little_endian ? (first | (char32_t{second} << 8)) : ((char32_t{first} << 8) | second);
    };
    std::string out;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t n = 0; n < units; ++n) {
        const char32_t c = unit(n);
        // A high surrogate with no low one after it falls through to the unpaired case, and the
        // next unit is then judged on its own.
        if (c >= 0xD800 && c <= 0xDBFF && n + 1 < units) {
            const char32_t low = unit(n + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
                append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++n;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (strict) return std::nullopt;
            append_utf8(out, replacement);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

void append_utf16le_unit(std::string& out, char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

}  // namespace

// Does not check its argument: a surrogate or a value past U+10FFFF would be written as ill-formed
// UTF-8.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    // The number of bytes after the lead, which also picks the lead's mark. For U+20AC it is 2,
    // giving E2, 82 and AC.
    const int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    constexpr unsigned char lead_marks[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(lead_marks[tail] | (c >> (6 * tail)));
    for (int k = tail - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t maximal = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_at(bytes, i, maximal);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t maximal = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_at(bytes, i, maximal);
        if (length == 0) {
            append_utf8(out, replacement);
            // This is at least 1, so the loop moves on even over bytes that start nothing.
            i += maximal;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string lossy_utf16(std::string_view bytes, bool little_endian) {
    // Only a strict decode can come back empty, so the result may be dereferenced unchecked.
    return *decode_utf16(bytes, little_endian, false);
}

std::optional<std::string> utf16le_to_utf8(std::string_view bytes) {
    // The shared decoder would silently ignore an odd last byte, so it has to be refused here.
    if (bytes.size() % 2 != 0) return std::nullopt;
    return decode_utf16(bytes, true, true);
}

std::string utf8_to_utf16le(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = decode_at(text, i);
        i += length;
        if (c >= 0x10000) {
            // What remains fits in 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, which
            // splits into D83D and DE00.
            c -= 0x10000;
            append_utf16le_unit(out, 0xD800 + (c >> 10));
            append_utf16le_unit(out, 0xDC00 + (c & 0x3FF));
        } else {
            append_utf16le_unit(out, c);
        }
    }
    return out;
}

std::string_view trim_unicode(std::string_view s) {
    // The size stands for "nothing found yet". Text that is empty or all white space leaves
    // `first` at the size and `end` at 0, which gives the empty view.
    std::size_t first = s.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, length] = decode_at(s, i);
        if (!is_white_space(c)) {
            if (first == s.size()) first = i;
            // Moves on with every character that is not white space, so blanks inside the text are
            // kept. The result is a view into the caller's text and lives no longer than it.
            end = i + length;
        }
        i += length;
    }
    return first < end ? s.substr(first, end - first) : std::string_view{};
}

}  // namespace text
