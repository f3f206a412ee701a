#include "tray/tray.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pipe/daemon_request.hpp"

namespace shell {
namespace {

constexpr auto poll_pause = std::chrono::seconds(3);

bool is_true(const json::Value& reply, std::string_view key) {
    const json::Value* member = reply.find(key);
    return member != nullptr && member->is_bool() && member->as_bool();
}

TrayHandlers handlers(const std::function<void()>& show_main_window) {
    return {
        .on_menu = [show_main_window](std::string_view id) {
            if (id == "open") show_main_window();
        },
        .on_icon = [show_main_window](const TrayIconEvent& event) {
            if (event.kind == TrayIconEventKind::click && event.button == MouseButton::left &&
                event.state == ButtonState::up) {
                show_main_window();
            }
        },
    };
}

[[noreturn]] void poll_forever(EventLoop& loop, TrayHost& tray, TrayStatus shown) {
    for (;;) {
        std::this_thread::sleep_for(poll_pause);
        const TrayStatus status = query_tray_status();
        if (status == shown) continue;
        loop.call([&] {
            // A failing setter is not retried until the status changes again.
            (void)tray.set_item_text("status", std::string(tray_status_text(status)));
            (void)tray.set_tooltip(std::string(tray_tooltip(status)));
        });
        shown = status;
    }
}

}  // namespace

std::string_view tray_status_text(TrayStatus status) {
    switch (status) {
        case TrayStatus::trading_allowed: return "\u25CF Trading Allowed";
        case TrayStatus::accounts_locked: return "\u25CF Accounts Locked";
        case TrayStatus::service_unreachable: return "\u25CF Service unreachable";
    }
    return {};
}

std::string_view tray_tooltip(TrayStatus status) {
    switch (status) {
        case TrayStatus::trading_allowed: return "Velbrook \u2014 trading allowed, all rules passing";
        case TrayStatus::accounts_locked: return "Velbrook \u2014 accounts locked, a rule was breached";
        case TrayStatus::service_unreachable: return "Velbrook \u2014 enforcement service unreachable";
    }
    return {};
}

TrayStatus tray_status_from_reply(const std::expected<json::Value, std::string>& reply) {
    if (!reply) return TrayStatus::service_unreachable;
    if (reply->is_object() && (is_true(*reply, "enforcing") || is_true(*reply, "lock_active"))) {
        return TrayStatus::accounts_locked;
    }
    return TrayStatus::trading_allowed;
}

TrayStatus query_tray_status() {
    json::Value request = json::Object{};
    request.set("type", "get_status");
    return tray_status_from_reply(send_daemon_request(std::move(request)));
}

TraySpec tray_spec(TrayStatus first) {
    return {
        .id = "main",
        .tooltip = std::string(tray_tooltip(first)),
        .menu = {{"status", std::string(tray_status_text(first)), false}, {"open", "Open Velbrook", true}, {"quit", "Quit", true}},
        .menu_on_left_click = false,
    };
}

void start_tray(EventLoop& loop, TrayHost& tray, std::function<void()> show_main_window) {
    std::thread([&loop, &tray, show_main_window = std::move(show_main_window)] {
        const TrayStatus first = query_tray_status();
        loop.call([&] {
            if (auto built = tray.create(tray_spec(first), handlers(show_main_window)); !built) {
                std::fprintf(stderr, "Failed to setup app: %s\n", built.error().c_str());
                std::exit(1);
            }
        });
        poll_forever(loop, tray, first);
    }).detach();
}

}  // namespace shell
