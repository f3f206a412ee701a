#include "window/windows.hpp"

namespace shell {

void bring_main_window_to_front(WindowHost& windows) {
    if (!windows.exists(main_window.label)) return;
    (void)windows.show(main_window.label);
    (void)windows.unminimize(main_window.label);
    (void)windows.focus(main_window.label);
}

std::expected<void, std::string> open_protection_window(WindowHost& windows, const std::string& url) {
    const std::string_view label = protection_window.label;
    if (!windows.exists(label)) {
        if (auto created = windows.create(protection_window, url); !created) return created;
    } else {
        if (auto navigated = windows.navigate(label, url); !navigated) return navigated;
        (void)windows.unminimize(label);
    }
    if (auto shown = windows.show(label); !shown) return shown;
    return windows.focus(label);
}

}  // namespace shell
