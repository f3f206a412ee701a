#include "text/unicode.hpp"
#include "broker_api/body_text.hpp"

#include <optional>
#include <string_view>

#include "hosts/hosts_text.hpp"
#include "pal/charset.hpp"
#include "state/rule_keys.hpp"

namespace vb {
namespace {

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
        std::string_view param = text::trim_unicode(rest.substr(0, next));
        const std::size_t eq = param.find('=');
        if (eq != std::string_view::npos && lower_ascii(text::trim_unicode(param.substr(0, eq))) == "charset") {
            std::string_view value = text::trim_unicode(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            if (value.empty()) return std::nullopt;
            return lower_ascii(value);
        }
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return std::nullopt;
}

// UTF-16 after a byte-order mark, else UTF-8, with U+FFFD for what does not
// decode: the same decoding the hosts file gets.
std::string decode_unicode(std::string_view bytes) { return decode_hosts_bytes(bytes); }

std::string decode_utf16(std::string_view bytes, std::string_view mark) { return decode_unicode(std::string(mark) + std::string(bytes)); }

std::string decode_by_charset(std::string_view bytes, const std::string& charset) {
    if (charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") return decode_unicode(bytes);
    if (charset == "utf-16le" || charset == "utf-16") return decode_utf16(bytes, "\xFF\xFE");
    if (charset == "utf-16be") return decode_utf16(bytes, "\xFE\xFF");
    // Labels that name Latin-1 or ASCII mean Windows-1252 on the web.
    const bool latin = charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii";
    if (auto decoded = pal::decode_charset(bytes, latin ? "windows-1252" : charset)) return *decoded;
    return decode_unicode(bytes);
}

}  // namespace

std::string body_text(const http::Response& response) {
    std::string_view bytes = response.body;
    if (bytes.starts_with("\xEF\xBB\xBF")) return decode_unicode(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return decode_unicode(bytes);
    const auto content_type = response.header("Content-Type");
    const auto charset = content_type ? charset_of(*content_type) : std::nullopt;
    return charset ? decode_by_charset(bytes, *charset) : decode_unicode(bytes);
}

}  // namespace vb
