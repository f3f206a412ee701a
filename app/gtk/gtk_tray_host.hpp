#pragma once
// The real tray icon: an Ayatana AppIndicator with a GTK menu. The
// indicator's title carries the tooltip; which click opens the menu is the
// tray host's choice, so the menu's Open item is the sure way to the window.

#include <filesystem>
#include <map>
#include <vector>

#include <gtk/gtk.h>

#include "core/event_loop.hpp"
#include "tray/tray_host.hpp"

namespace desktop {

class GtkTrayHost : public shell::TrayHost {
public:
    // The icon's picture is written to `icon_folder` (the indicator takes
    // icons by file); `icon_rgba` is 32 x 32 RGBA.
    GtkTrayHost(shell::EventLoop& loop, std::filesystem::path icon_folder, std::vector<unsigned char> icon_rgba)
        : loop_(loop), icon_folder_(std::move(icon_folder)), icon_rgba_(std::move(icon_rgba)) {}

    std::expected<void, std::string> create(const shell::TraySpec& spec, shell::TrayHandlers handlers) override;
    std::expected<void, std::string> set_item_text(std::string_view item_id, const std::string& text) override;
    std::expected<void, std::string> set_tooltip(const std::string& tooltip) override;

private:
    // The icon's name in `icon_folder_`, or a stock name when it cannot be written.
    std::string write_icon();

    shell::EventLoop& loop_;
    std::filesystem::path icon_folder_;
    std::vector<unsigned char> icon_rgba_;
    shell::TrayHandlers handlers_;
    GObject* indicator_ = nullptr;
    std::map<std::string, GtkWidget*, std::less<>> items_;
};

}  // namespace desktop
