#pragma once
// Window and tray hosts that only record: the headless test mode runs the
// real program with these, since no display or tray host runs there. Each
// request becomes one JSON event for the sink.

#include <functional>
#include <map>

#include "json/value.hpp"
#include "tray/tray_host.hpp"
#include "window/window_host.hpp"

namespace shell {

using EventSink = std::function<void(json::Value)>;

json::Value event(std::string_view name);

class RecordingWindowHost : public WindowHost {
public:
    explicit RecordingWindowHost(EventSink sink) : sink_(std::move(sink)) {}

    std::expected<void, std::string> create(const WindowSettings& settings, const std::string& url) override;
    bool exists(std::string_view label) override;
    std::vector<std::string> labels() override;
    std::expected<void, std::string> show(std::string_view label) override;
    std::expected<void, std::string> unminimize(std::string_view label) override;
    std::expected<void, std::string> focus(std::string_view label) override;
    std::expected<void, std::string> toggle_maximize(std::string_view label) override;
    std::expected<void, std::string> navigate(std::string_view label, const std::string& url) override;
    std::optional<WindowState> state(std::string_view label) override;

    // What the user does to a window: "close" and "minimize".
    std::expected<void, std::string> user_action(std::string_view label, std::string_view action);
    std::string url(std::string_view label) const;

private:
    struct Window {
        WindowState state;
        std::string url;
    };
    std::expected<Window*, std::string> find(std::string_view label, std::string_view request);

    EventSink sink_;
    std::map<std::string, Window, std::less<>> windows_;
};

class RecordingTrayHost : public TrayHost {
public:
    RecordingTrayHost(EventSink sink, std::function<void()> quit) : sink_(std::move(sink)), quit_(std::move(quit)) {}

    std::expected<void, std::string> create(const TraySpec& spec, TrayHandlers handlers) override;
    std::expected<void, std::string> set_item_text(std::string_view item_id, const std::string& text) override;
    std::expected<void, std::string> set_tooltip(const std::string& tooltip) override;

    // What the user does: a click of a menu item (the host's "quit" ends
    // the application) or an event of the icon. Ignored before the tray exists.
    void menu_clicked(std::string_view item_id);
    void icon_event(const TrayIconEvent& event);

private:
    EventSink sink_;
    std::function<void()> quit_;
    bool created_ = false;
    TrayHandlers handlers_;
};

}  // namespace shell
