#include "../local_app_data.hpp"

#include <cstdlib>
#include <string>

namespace pal {

void default_local_app_data() {
    if (std::getenv("LOCALAPPDATA") != nullptr) return;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        ::setenv("LOCALAPPDATA", data_home, 1);
        return;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return;
    ::setenv("LOCALAPPDATA", (std::string(home) + "/.local/share").c_str(), 1);
}

}  // namespace pal
