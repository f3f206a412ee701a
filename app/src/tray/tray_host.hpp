#pragma once
// The notification-area icon as the shell drives it: the real one
// (AppIndicator) and the recording one of the headless test mode. Every
// member runs on the event-loop thread.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct TrayMenuItem {
    std::string id;  // "quit" is the host's own item, which ends the application
    std::string text;
    bool enabled = true;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = false;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };
enum class TrayIconEventKind { click, double_click, enter, move, leave };

struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;
};

struct TrayHandlers {
    std::function<void(std::string_view item_id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

class TrayHost {
public:
    virtual ~TrayHost() = default;

    virtual std::expected<void, std::string> create(const TraySpec& spec, TrayHandlers handlers) = 0;
    virtual std::expected<void, std::string> set_item_text(std::string_view item_id, const std::string& text) = 0;
    virtual std::expected<void, std::string> set_tooltip(const std::string& tooltip) = 0;
};

}  // namespace shell
