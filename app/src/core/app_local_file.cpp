/*
 * Builds a path from LOCALAPPDATA only after checking that the variable is set and is UTF-8; a
 * rejected value goes through debug_form, so the error text is plain ASCII.
 */
#include "core/app_local_file.hpp"

#include <cstdlib>

#include "text/unicode.hpp"

namespace shell {
namespace {

// The raw value in quotes, with quotes, backslashes and bytes that are not
// printable ASCII escaped.
std::string debug_form(std::string_view raw) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : raw) {
        // Where char is signed, bytes from 0x80 up are negative and would give a negative index
        // into hex. As unsigned, 0xE9 splits into 14 and 9 and is written as \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out + "\"";
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_local_file(std::string_view name) {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr) return std::unexpected("environment variable not found");
    if (!text::is_valid_utf8(local)) return std::unexpected("environment variable was not valid unicode: " + debug_form(local));
    return std::filesystem::path(local) / "com.velbrook.app" / std::string(name);
}

}  // namespace shell
