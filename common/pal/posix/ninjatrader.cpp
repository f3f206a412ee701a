#include "../ninjatrader.hpp"

#include <cstdlib>
#include <string_view>

namespace pal {

std::vector<std::string> ninjatrader_exe_candidates() {
    const char* override_list = std::getenv("VELBROOK_NINJATRADER_EXE");
    if (override_list == nullptr) {
        return {R"(C:\Program Files\NinjaTrader 8\bin\NinjaTrader.exe)",
                R"(C:\Program Files (x86)\NinjaTrader 8\bin\NinjaTrader.exe)"};
    }
    std::vector<std::string> candidates;
    std::string_view rest = override_list;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        if (!item.empty()) candidates.emplace_back(item);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return candidates;
}

}  // namespace pal
