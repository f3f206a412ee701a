#include "test_hosts/recording_hosts.hpp"

namespace shell {
namespace {

json::Value window_event(std::string_view name, std::string_view label) {
    json::Value out = event(name);
    out.set("label", label);
    return out;
}

}  // namespace

json::Value event(std::string_view name) {
    json::Value out = json::Object{};
    out.set("event", name);
    return out;
}

std::expected<RecordingWindowHost::Window*, std::string> RecordingWindowHost::find(std::string_view label,
                                                                                   std::string_view request) {
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::unexpected("window not found: " + std::string(label));
    sink_(window_event(request, label));
    return &found->second;
}

std::expected<void, std::string> RecordingWindowHost::create(const WindowSettings& settings, const std::string& url) {
    WindowState state;
    state.title = settings.title;
    state.inner_width = state.outer_width = settings.width;
    state.inner_height = state.outer_height = settings.height;
    state.visible = settings.visible;
    state.focused = settings.visible;
    state.always_on_top = settings.always_on_top;
    windows_.insert_or_assign(std::string(settings.label), Window{state, url});

    json::Value created = window_event("window_created", settings.label);
    created.set("url", url);
    created.set("title", settings.title);
    created.set("width", settings.width);
    created.set("height", settings.height);
    created.set("visible", settings.visible);
    created.set("always_on_top", settings.always_on_top);
    created.set("centred", settings.centred);
    sink_(std::move(created));
    return {};
}

bool RecordingWindowHost::exists(std::string_view label) { return windows_.contains(label); }

std::vector<std::string> RecordingWindowHost::labels() {
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_) out.push_back(label);
    return out;
}

std::expected<void, std::string> RecordingWindowHost::show(std::string_view label) {
    auto window = find(label, "window_show");
    if (!window) return std::unexpected(window.error());
    (*window)->state.visible = true;
    return {};
}

std::expected<void, std::string> RecordingWindowHost::unminimize(std::string_view label) {
    auto window = find(label, "window_unminimize");
    if (!window) return std::unexpected(window.error());
    (*window)->state.minimized = false;
    return {};
}

std::expected<void, std::string> RecordingWindowHost::focus(std::string_view label) {
    auto window = find(label, "window_focus");
    if (!window) return std::unexpected(window.error());
    for (auto& [other, entry] : windows_) entry.state.focused = other == label;
    return {};
}

std::expected<void, std::string> RecordingWindowHost::toggle_maximize(std::string_view label) {
    auto window = find(label, "window_toggle_maximize");
    if (!window) return std::unexpected(window.error());
    (*window)->state.maximized = !(*window)->state.maximized;
    return {};
}

std::expected<void, std::string> RecordingWindowHost::navigate(std::string_view label, const std::string& url) {
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::unexpected("window not found: " + std::string(label));
    found->second.url = url;
    json::Value navigated = window_event("window_navigate", label);
    navigated.set("url", url);
    sink_(std::move(navigated));
    return {};
}

std::optional<WindowState> RecordingWindowHost::state(std::string_view label) {
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second.state;
}

std::expected<void, std::string> RecordingWindowHost::user_action(std::string_view label, std::string_view action) {
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::unexpected("window not found: " + std::string(label));
    if (action == "close") {
        windows_.erase(found);
    } else if (action == "minimize") {
        found->second.state.minimized = true;
    } else {
        return std::unexpected("unknown window action: " + std::string(action));
    }
    json::Value done = window_event("window_user_action", label);
    done.set("action", action);
    sink_(std::move(done));
    return {};
}

std::string RecordingWindowHost::url(std::string_view label) const {
    const auto found = windows_.find(label);
    return found == windows_.end() ? std::string{} : found->second.url;
}

std::expected<void, std::string> RecordingTrayHost::create(const TraySpec& spec, TrayHandlers handlers) {
    json::Array menu;
    for (const TrayMenuItem& item : spec.menu) {
        json::Value entry = json::Object{};
        entry.set("id", item.id);
        entry.set("text", item.text);
        entry.set("enabled", item.enabled);
        menu.push_back(std::move(entry));
    }
    json::Value created = event("tray_created");
    created.set("id", spec.id);
    created.set("tooltip", spec.tooltip);
    created.set("menu", json::Value(std::move(menu)));
    created.set("menu_on_left_click", spec.menu_on_left_click);
    sink_(std::move(created));
    handlers_ = std::move(handlers);
    created_ = true;
    return {};
}

std::expected<void, std::string> RecordingTrayHost::set_item_text(std::string_view item_id, const std::string& text) {
    json::Value set = event("tray_set_item_text");
    set.set("id", item_id);
    set.set("text", text);
    sink_(std::move(set));
    return {};
}

std::expected<void, std::string> RecordingTrayHost::set_tooltip(const std::string& tooltip) {
    json::Value set = event("tray_set_tooltip");
    set.set("tooltip", tooltip);
    sink_(std::move(set));
    return {};
}

void RecordingTrayHost::menu_clicked(std::string_view item_id) {
    if (!created_) return;
    if (item_id == "quit") return quit_();
    handlers_.on_menu(item_id);
}

void RecordingTrayHost::icon_event(const TrayIconEvent& event) {
    if (created_) handlers_.on_icon(event);
}

}  // namespace shell
