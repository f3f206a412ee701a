#pragma once
// The windows of the desktop host as the shell drives them: the real one
// (GTK and WebKitGTK) and the recording one of the headless test mode. Every
// member runs on the event-loop thread; failures carry the host's own text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.hpp"

namespace shell {

// What the window queries of the page report about one window.
struct WindowState {
    std::string title;
    int inner_width = 0, inner_height = 0;  // logical pixels
    int outer_width = 0, outer_height = 0;
    int inner_x = 0, inner_y = 0;
    int outer_x = 0, outer_y = 0;
    double scale_factor = 1.0;
    bool visible = false, focused = false, minimized = false, maximized = false, fullscreen = false;
    bool resizable = true, decorated = true, closable = true, maximizable = true, minimizable = true;
    bool always_on_top = false, enabled = true;
    std::optional<std::string> theme;  // "light" or "dark" when the system says
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Creates the window `settings` describe on `url` (the program's own
    // page for `main`, an outside address otherwise).
    virtual std::expected<void, std::string> create(const WindowSettings& settings, const std::string& url) = 0;
    virtual bool exists(std::string_view label) = 0;
    virtual std::vector<std::string> labels() = 0;

    virtual std::expected<void, std::string> show(std::string_view label) = 0;
    virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
    virtual std::expected<void, std::string> focus(std::string_view label) = 0;
    virtual std::expected<void, std::string> toggle_maximize(std::string_view label) = 0;
    virtual std::expected<void, std::string> navigate(std::string_view label, const std::string& url) = 0;

    virtual std::optional<WindowState> state(std::string_view label) = 0;
};

}  // namespace shell
