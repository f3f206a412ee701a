#include "test_hosts/test_control.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "bridge/page_bridge.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace shell {
namespace {

std::string text_member(const json::Value& command, std::string_view key) {
    const json::Value* member = command.find(key);
    return member != nullptr && member->is_string() ? member->as_string() : std::string{};
}

TrayIconEvent icon_event(const json::Value& command) {
    TrayIconEvent event;
    const std::string kind = text_member(command, "kind");
    if (kind == "double_click") event.kind = TrayIconEventKind::double_click;
    if (kind == "enter") event.kind = TrayIconEventKind::enter;
    if (kind == "move") event.kind = TrayIconEventKind::move;
    if (kind == "leave") event.kind = TrayIconEventKind::leave;
    const std::string button = text_member(command, "button");
    if (button == "right") event.button = MouseButton::right;
    if (button == "middle") event.button = MouseButton::middle;
    if (text_member(command, "state") == "down") event.state = ButtonState::down;
    return event;
}

json::Value state_value(const WindowState& state) {
    json::Value out = json::Object{};
    out.set("title", state.title);
    out.set("width", state.inner_width);
    out.set("height", state.inner_height);
    out.set("visible", state.visible);
    out.set("focused", state.focused);
    out.set("minimized", state.minimized);
    out.set("always_on_top", state.always_on_top);
    return out;
}

}  // namespace

TestHost test_host_from_environment() {
    const char* host = std::getenv("VELBROOK_TEST_HOST");
    if (host == nullptr) return TestHost::none;
    const std::string_view name = host;
    if (name == "headless") return TestHost::headless;
    if (name == "window") return TestHost::window;
    return TestHost::none;
}

void TestControl::emit(json::Value event) {
    const std::string line = json::write(event, json::Layout::compact, json::KeyOrder::as_held) + "\n";
    std::lock_guard lock(output_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

EventSink TestControl::sink() {
    return [this](json::Value event) { emit(std::move(event)); };
}

void TestControl::wait_for_startup_update_release() {
    if (std::getenv("VELBROOK_TEST_HOLD_STARTUP_UPDATE") == nullptr) return;
    std::unique_lock lock(hold_mutex_);
    hold_changed_.wait(lock, [this] { return startup_update_released_; });
}

void TestControl::start(Targets targets) {
    targets_ = targets;
    std::thread([this] {
        std::string line;
        while (std::getline(std::cin, line)) {
            auto command = json::parse(line);
            if (!command || !command->is_object()) {
                json::Value refused = event("bad_command");
                refused.set("line", line);
                emit(std::move(refused));
                continue;
            }
            loop_.post([this, command = std::move(*command)] { run(command); });
        }
        loop_.quit();
    }).detach();
}

void TestControl::answer(const json::Value& command, std::expected<json::Value, std::string> result) {
    json::Value out = event("answer");
    if (const json::Value* id = command.find("id")) out.set("id", *id);
    out.set("ok", result.has_value());
    if (result) {
        out.set("value", std::move(*result));
    } else {
        out.set("error", result.error());
    }
    emit(std::move(out));
}

void TestControl::run(const json::Value& command) {
    const std::string name = text_member(command, "cmd");
    const std::string window = text_member(command, "window");
    if (name == "end_startup_update") {
        {
            std::lock_guard lock(hold_mutex_);
            startup_update_released_ = true;
        }
        hold_changed_.notify_all();
    } else if (name == "quit") {
        loop_.quit();
    } else if (name == "state") {
        const auto state = targets_.windows->state(window);
        answer(command, state ? std::expected<json::Value, std::string>(state_value(*state))
                              : std::unexpected("window not found: " + window));
    } else if (name == "tray_menu" && targets_.recorded_tray != nullptr) {
        targets_.recorded_tray->menu_clicked(text_member(command, "id"));
    } else if (name == "tray_icon" && targets_.recorded_tray != nullptr) {
        targets_.recorded_tray->icon_event(icon_event(command));
    } else if (name == "window_action" && targets_.recorded_windows != nullptr) {
        auto done = targets_.recorded_windows->user_action(window, text_member(command, "action"));
        answer(command, done ? std::expected<json::Value, std::string>(json::Value{}) : std::unexpected(done.error()));
    } else if (name == "invoke" && targets_.recorded_windows != nullptr) {
        const json::Value* args = command.find("args");
        auto respond = [this, command](Answer result) { answer(command, std::move(result)); };
        handle_page_call(*targets_.app, *targets_.windows,
                                PageCall{window, targets_.recorded_windows->url(window),
                                                CommandCall{text_member(command, "name"),
                                                                   Arguments{args != nullptr ? *args : json::Object{}},
                                                                   std::move(respond)}});
    } else if (name == "eval" && targets_.real_windows != nullptr) {
        targets_.real_windows->evaluate(window, text_member(command, "script"),
                                        [this, command](std::expected<std::string, std::string> result) {
                                            if (!result) return answer(command, std::unexpected(result.error()));
                                            answer(command, json::Value(*result));
                                        });
    } else if (name == "screenshot" && targets_.real_windows != nullptr) {
        targets_.real_windows->snapshot(window, text_member(command, "path"),
                                        [this, command](std::expected<void, std::string> result) {
                                            if (!result) return answer(command, std::unexpected(result.error()));
                                            answer(command, json::Value{});
                                        });
    } else {
        json::Value refused = event("bad_command");
        refused.set("cmd", name);
        emit(std::move(refused));
    }
}

}  // namespace shell
