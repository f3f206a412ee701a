#include "../charset.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "win_error.hpp"

namespace pal {
namespace {

// The labels a body's charset may carry, and the code page of each.
constexpr std::array<std::pair<std::string_view, UINT>, 40> code_pages{{
    {"windows-1250", 1250}, {"cp1250", 1250}, {"windows-1251", 1251}, {"cp1251", 1251},
    {"windows-1252", 1252}, {"cp1252", 1252}, {"windows-1253", 1253}, {"cp1253", 1253},
    {"windows-1254", 1254}, {"cp1254", 1254}, {"windows-1255", 1255}, {"cp1255", 1255},
    {"windows-1256", 1256}, {"cp1256", 1256}, {"windows-1257", 1257}, {"cp1257", 1257},
    {"windows-1258", 1258}, {"cp1258", 1258}, {"iso-8859-2", 28592}, {"iso-8859-3", 28593},
    {"iso-8859-4", 28594}, {"iso-8859-5", 28595}, {"iso-8859-6", 28596}, {"iso-8859-7", 28597},
    {"iso-8859-8", 28598}, {"iso-8859-9", 28599}, {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
    {"koi8-r", 20866}, {"koi8-u", 21866}, {"ibm866", 866}, {"shift_jis", 932},
    {"euc-jp", 20932}, {"gb2312", 936}, {"gbk", 936}, {"gb18030", 54936},
    {"big5", 950}, {"euc-kr", 949}, {"macintosh", 10000}, {"iso-8859-1", 28591},
}};

std::optional<UINT> code_page_of(const std::string& charset) {
    std::string lowered(charset);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = std::find_if(code_pages.begin(), code_pages.end(), [&](const auto& p) { return p.first == lowered; });
    if (found == code_pages.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset) {
    const auto code_page = code_page_of(charset);
    if (!code_page || !::IsValidCodePage(*code_page)) return std::nullopt;
    if (bytes.empty()) return std::string();
    // Without MB_ERR_INVALID_CHARS a byte that does not decode becomes the
    // replacement character instead of failing the whole text.
    const int size = ::MultiByteToWideChar(*code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(*code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    return windows::narrow(wide);
}

}  // namespace pal
