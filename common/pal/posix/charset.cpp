#include "../charset.hpp"

#include <iconv.h>

#include <cerrno>

namespace pal {

std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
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

}  // namespace pal
