#pragma once
// The real notification-area icon: Shell_NotifyIconW with the executable's
// icon, its tooltip, and its popup menu on a right click (and on a left one
// when the tray's settings ask for it); added again when Explorer announces a
// new taskbar. Every member runs on the event-loop thread, which owns the icon's
// hidden window.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/event_loop.hpp"
#include "tray/tray_host.hpp"

namespace winhost {

class Win32TrayHost : public shell::TrayHost {
public:
    explicit Win32TrayHost(shell::EventLoop& loop) : loop_(loop) {}
    ~Win32TrayHost() override;

    std::expected<void, std::string> create(const shell::TraySpec& spec, shell::TrayHandlers handlers) override;
    std::expected<void, std::string> set_item_text(std::string_view item_id, const std::string& text) override;
    std::expected<void, std::string> set_tooltip(const std::string& tooltip) override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void icon_message(UINT mouse_message);
    void show_menu();
    void menu_command(UINT command);

    shell::EventLoop& loop_;
    shell::TrayHandlers handlers_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    NOTIFYICONDATAW icon_{};
    bool menu_on_left_click_ = false;
    UINT taskbar_created_ = 0;  // the message of a new taskbar
    std::vector<std::string> item_ids_;  // menu command n is item_ids_[n - 1]
};

}  // namespace winhost
