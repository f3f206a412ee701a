#include "../ninjatrader.hpp"

namespace pal {

std::vector<std::string> ninjatrader_exe_candidates() {
    return {R"(C:\Program Files\NinjaTrader 8\bin\NinjaTrader.exe)",
            R"(C:\Program Files (x86)\NinjaTrader 8\bin\NinjaTrader.exe)"};
}

}  // namespace pal
