#pragma once
// The one entry of every call a page makes through window.DesktopHostBridge:
// only window `main` showing the program's own pages is answered; there the
// host's own commands go through their grant and every other name to the
// native command dispatcher.

#include <string>
#include <string_view>

#include "bridge/command_call.hpp"
#include "core/application.hpp"
#include "window/window_host.hpp"

namespace shell {

// Whether `url` is one of the program's own pages (its scheme and host).
bool is_own_page(std::string_view url);

struct PageCall {
    std::string window_label;
    std::string page_url;  // the address the window shows when the call arrives
    CommandCall command;
};

// Runs on the event-loop thread; answers the call exactly once, now or later.
void handle_page_call(Application& app, WindowHost& windows, PageCall call);

}  // namespace shell
