#include "gtk_tray_host.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "core/app_context.hpp"

namespace desktop {
namespace {

constexpr const char* icon_name = "velbrook-tray";

struct ItemClick {
    GtkTrayHost* host;
    std::string id;
};

}  // namespace

std::string GtkTrayHost::write_icon() {
    std::error_code error;
    std::filesystem::create_directories(icon_folder_, error);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon_rgba_.data(), GDK_COLORSPACE_RGB, TRUE, 8, shell::window_icon_size,
                                                 shell::window_icon_size, shell::window_icon_size * 4, nullptr, nullptr);
    const std::string file = (icon_folder_ / (std::string(icon_name) + ".png")).string();
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved ? icon_name : "security-high";
}

std::expected<void, std::string> GtkTrayHost::create(const shell::TraySpec& spec, shell::TrayHandlers handlers) {
    handlers_ = std::move(handlers);
    const std::string icon = write_icon();
    AppIndicator* indicator =
        app_indicator_new_with_path(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    icon_folder_.string().c_str());
    if (indicator == nullptr) return std::unexpected("the tray icon could not be created");
    GtkWidget* menu = gtk_menu_new();
    for (const shell::TrayMenuItem& entry : spec.menu) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        g_signal_connect_data(
            item, "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* click = static_cast<ItemClick*>(data);
                if (click->id == "quit") return click->host->loop_.quit();
                click->host->handlers_.on_menu(click->id);
            }),
            new ItemClick{this, entry.id}, [](gpointer data, GClosure*) { delete static_cast<ItemClick*>(data); },
            GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        items_.insert_or_assign(entry.id, item);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_ = G_OBJECT(indicator);
    return {};
}

std::expected<void, std::string> GtkTrayHost::set_item_text(std::string_view item_id, const std::string& text) {
    const auto item = items_.find(item_id);
    if (item == items_.end()) return std::unexpected("no tray menu item " + std::string(item_id));
    gtk_menu_item_set_label(GTK_MENU_ITEM(item->second), text.c_str());
    return {};
}

std::expected<void, std::string> GtkTrayHost::set_tooltip(const std::string& tooltip) {
    if (indicator_ == nullptr) return std::unexpected("no tray icon");
    app_indicator_set_title(APP_INDICATOR(indicator_), tooltip.c_str());
    return {};
}

}  // namespace desktop
