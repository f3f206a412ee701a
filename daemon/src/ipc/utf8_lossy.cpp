#include "ipc/utf8_lossy.hpp"

#include "state/file_text.hpp"

namespace vb {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed prefix of the sequence that starts at `i`,
// and whether it is a whole character.
std::pair<std::size_t, bool> sequence_at(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    std::size_t taken = 1;
    for (; taken < length && i + taken < s.size(); ++taken) {
        const auto c = static_cast<unsigned char>(s[i + taken]);
        if (c < (taken == 1 ? low : 0x80) || c > (taken == 1 ? high : 0xBF)) break;
    }
    return {taken, taken == length};
}

}  // namespace

std::string utf8_lossy(std::string bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto [taken, whole] = sequence_at(bytes, i);
        if (whole) out.append(bytes, i, taken);
        else out += replacement;
        i += taken;
    }
    return out;
}

}  // namespace vb
