#include "../ninjatrader.hpp"

#include <cstdlib>
#include <sstream>

#include "win_error.hpp"

namespace pal {

std::vector<std::string> ninjatrader_exe_candidates() {
#ifdef VELBROOK_TEST_HOOKS
    // Tests list a stand-in of their own instead of the machine's install.
    if (const wchar_t* listed = ::_wgetenv(L"VELBROOK_NINJATRADER_EXE"); listed != nullptr) {
        std::vector<std::string> candidates;
        std::istringstream entries(windows::narrow(listed));
        for (std::string entry; std::getline(entries, entry, ';');) {
            if (!entry.empty()) candidates.push_back(entry);
        }
        return candidates;
    }
#endif
    return {R"(C:\Program Files\NinjaTrader 8\bin\NinjaTrader.exe)",
            R"(C:\Program Files (x86)\NinjaTrader 8\bin\NinjaTrader.exe)"};
}

}  // namespace pal
