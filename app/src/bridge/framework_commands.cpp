#include "bridge/framework_commands.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "framework_grant.hpp"

namespace shell {
namespace {

constexpr std::string_view prefix = "plugin:";

json::Value size_value(int width, int height, double scale) {
    json::Value out = json::Object{};
    out.set("width", static_cast<std::int64_t>(width * scale));
    out.set("height", static_cast<std::int64_t>(height * scale));
    return out;
}

json::Value position_value(int x, int y, double scale) {
    json::Value out = json::Object{};
    out.set("x", static_cast<std::int64_t>(x * scale));
    out.set("y", static_cast<std::int64_t>(y * scale));
    return out;
}

using WindowQuery = std::function<json::Value(const WindowState&)>;

// Sizes and positions in physical pixels, as the page's window API reports them.
const std::map<std::string_view, WindowQuery>& window_queries() {
    static const std::map<std::string_view, WindowQuery> queries{
        {"title", [](const WindowState& s) { return json::Value(s.title); }},
        {"inner_size", [](const WindowState& s) { return size_value(s.inner_width, s.inner_height, s.scale_factor); }},
        {"outer_size", [](const WindowState& s) { return size_value(s.outer_width, s.outer_height, s.scale_factor); }},
        {"inner_position", [](const WindowState& s) { return position_value(s.inner_x, s.inner_y, s.scale_factor); }},
        {"outer_position", [](const WindowState& s) { return position_value(s.outer_x, s.outer_y, s.scale_factor); }},
        {"scale_factor", [](const WindowState& s) { return json::Value(s.scale_factor); }},
        {"theme", [](const WindowState& s) { return s.theme ? json::Value(*s.theme) : json::Value{}; }},
        {"is_visible", [](const WindowState& s) { return json::Value(s.visible); }},
        {"is_focused", [](const WindowState& s) { return json::Value(s.focused); }},
        {"is_minimized", [](const WindowState& s) { return json::Value(s.minimized); }},
        {"is_maximized", [](const WindowState& s) { return json::Value(s.maximized); }},
        {"is_fullscreen", [](const WindowState& s) { return json::Value(s.fullscreen); }},
        {"is_resizable", [](const WindowState& s) { return json::Value(s.resizable); }},
        {"is_decorated", [](const WindowState& s) { return json::Value(s.decorated); }},
        {"is_closable", [](const WindowState& s) { return json::Value(s.closable); }},
        {"is_maximizable", [](const WindowState& s) { return json::Value(s.maximizable); }},
        {"is_minimizable", [](const WindowState& s) { return json::Value(s.minimizable); }},
        {"is_always_on_top", [](const WindowState& s) { return json::Value(s.always_on_top); }},
        {"is_enabled", [](const WindowState& s) { return json::Value(s.enabled); }},
    };
    return queries;
}

using WindowAction = std::expected<void, std::string> (WindowHost::*)(std::string_view);

const std::map<std::string_view, WindowAction>& window_actions() {
    static const std::map<std::string_view, WindowAction> actions{
        {"show", &WindowHost::show},
        {"set_focus", &WindowHost::focus},
        {"unminimize", &WindowHost::unminimize},
        {"internal_toggle_maximize", &WindowHost::toggle_maximize},
    };
    return actions;
}

std::optional<json::Value> app_query(std::string_view command) {
    if (command == "name") return json::Value(product_name);
    if (command == "version") return json::Value(app_version);
    if (command == "identifier") return json::Value(app_identifier);
    if (command == "supports_multiple_windows") return json::Value(true);
    return std::nullopt;
}

// The window a window command addresses: `label` when given, else `main`.
std::expected<std::string, std::string> target_window(WindowHost& windows, const json::Value& args) {
    const json::Value* label = args.is_object() ? args.find("label") : nullptr;
    if (label != nullptr && !label->is_string()) return std::unexpected("window label must be a string");
    std::string name = label != nullptr ? label->as_string() : std::string(main_window.label);
    if (!windows.exists(name)) return std::unexpected("window not found: " + name);
    return name;
}

Answer window_command(WindowHost& windows, std::string_view command, const json::Value& args) {
    if (command == "get_all_windows") {
        json::Array labels;
        for (auto& label : windows.labels()) labels.emplace_back(std::move(label));
        return json::Value(std::move(labels));
    }
    const auto action = window_actions().find(command);
    const auto query = window_queries().find(command);
    if (action == window_actions().end() && query == window_queries().end()) return std::unexpected(std::string{});
    auto label = target_window(windows, args);
    if (!label) return std::unexpected(label.error());
    if (action != window_actions().end()) {
        if (auto done = (windows.*(action->second))(*label); !done) return std::unexpected(done.error());
        return json::Value{};
    }
    const auto state = windows.state(*label);
    if (!state) return std::unexpected("window not found: " + *label);
    return query->second(*state);
}

}  // namespace

bool is_framework_command(std::string_view name) { return name.starts_with(prefix); }

bool is_framework_command_granted(std::string_view key) {
    return std::ranges::find(granted_framework_commands, key) != granted_framework_commands.end();
}

Answer run_framework_command(WindowHost& windows, std::string_view key, const json::Value& args) {
    if (!is_framework_command_granted(key)) return std::unexpected(std::string(key) + " not allowed");
    const std::string_view rest = key.substr(prefix.size());
    const auto bar = rest.find('|');
    const std::string_view family = rest.substr(0, bar);
    const std::string_view command = rest.substr(bar + 1);
    Answer answer = std::unexpected(std::string{});
    if (family == "app") {
        if (auto value = app_query(command)) answer = std::move(*value);
    } else if (family == "window") {
        answer = window_command(windows, command, args);
    }
    // An empty error: granted, but not a command this host has.
    if (!answer && answer.error().empty()) return std::unexpected(std::string(key) + " is not available on this host");
    return answer;
}

}  // namespace shell
