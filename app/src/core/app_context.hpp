#pragma once
// The application context: what the desktop host is built from besides the
// constants of the fixed configuration. Built once, before the host starts.

#include <vector>

#include "pages/embedded_files.hpp"

namespace shell {

inline constexpr int window_icon_size = 32;

struct AppContext {
    EmbeddedTable frontend;
    std::vector<unsigned char> window_icon;  // 32 x 32 RGBA, rows top to bottom
};

// The executable's own table of front-end files, generated at build time.
EmbeddedTable embedded_frontend();

AppContext build_app_context(EmbeddedTable frontend);

}  // namespace shell
