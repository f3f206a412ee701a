#include "tradovate/body_text.hpp"

#include <iconv.h>

#include <cerrno>

#include <optional>
#include <string_view>

#include "state/rule_keys.hpp"

namespace vb {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = b(0);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    }
    return len;
}

std::string decode_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = utf8_sequence(bytes, i);
        if (len == 0) {
            out += replacement;
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) out += replacement;
        else append_utf8(out, u);
    }
    if (i < bytes.size()) out += replacement;  // an odd byte left over
    return out;
}

// Decodes with the system converter; none when it does not know the charset.
std::optional<std::string> decode_with_iconv(std::string_view bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An undecodable or cut-off sequence: replace one byte and go on.
            out += replacement;
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

// The `charset` parameter of a Content-Type value, lowered; none when absent
// or when the value holds bytes outside tab and printable ASCII.
std::optional<std::string> charset_of(std::string_view content_type) {
    for (char c : content_type) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 32 || b > 126)) return std::nullopt;
    }
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = content_type.substr(at + 1);
        const std::size_t next = rest.find(';');
        std::string_view param = trim_unicode(rest.substr(0, next));
        const std::size_t eq = param.find('=');
        if (eq != std::string_view::npos && lower_ascii(trim_unicode(param.substr(0, eq))) == "charset") {
            std::string_view value = trim_unicode(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            if (value.empty()) return std::nullopt;
            return lower_ascii(value);
        }
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return std::nullopt;
}

std::string decode_by_charset(std::string_view bytes, const std::string& charset) {
    if (charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") return decode_utf8(bytes);
    if (charset == "utf-16le" || charset == "utf-16") return decode_utf16(bytes, false);
    if (charset == "utf-16be") return decode_utf16(bytes, true);
    // Labels that name Latin-1 or ASCII mean Windows-1252 on the web.
    const bool latin = charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii";
    if (auto decoded = decode_with_iconv(bytes, latin ? "WINDOWS-1252" : charset)) return *decoded;
    return decode_utf8(bytes);
}

}  // namespace

std::string body_text(const http::Response& response) {
    std::string_view bytes = response.body;
    if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
    const auto content_type = response.header("Content-Type");
    const auto charset = content_type ? charset_of(*content_type) : std::nullopt;
    return charset ? decode_by_charset(bytes, *charset) : decode_utf8(bytes);
}

}  // namespace vb
