#include "command_line.hpp"

#include <algorithm>

#include "win_error.hpp"

namespace pal::windows {

std::wstring quoted_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring joined_arguments(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += L' ';
        line += quoted_argument(widen(argument));
    }
    return line;
}

std::wstring_view text_after_program(std::wstring_view command_line) {
    // The program's name ends at its closing quotation mark, or unquoted at
    // the first blank or tab.
    std::size_t end = 0;
    if (command_line.starts_with(L'"')) {
        end = command_line.find(L'"', 1);
        end = end == std::wstring_view::npos ? command_line.size() : end + 1;
    } else {
        end = std::min(command_line.find_first_of(L" \t"), command_line.size());
    }
    if (end >= command_line.size()) return {};
    return command_line.substr(end + 1);
}

}  // namespace pal::windows
