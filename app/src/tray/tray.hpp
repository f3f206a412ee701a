#pragma once
// The tray icon that shows the enforcement service's state in words and
// keeps it current every 3 s; a click or its Open item brings up window
// `main`.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/event_loop.hpp"
#include "json/value.hpp"
#include "tray/tray_host.hpp"

namespace shell {

enum class TrayStatus { trading_allowed, accounts_locked, service_unreachable };

std::string_view tray_status_text(TrayStatus status);
std::string_view tray_tooltip(TrayStatus status);

// A failed request is unreachable; a reply object that says a lock is in
// force (`enforcing` or `lock_active` the boolean true) is locked; anything
// else, error replies included, is allowed.
TrayStatus tray_status_from_reply(const std::expected<json::Value, std::string>& reply);

// Asks the service for its status over the pipe (blocking, bounded by the
// pipe client's reply limit).
TrayStatus query_tray_status();

// The tray menu and icon for the first status.
TraySpec tray_spec(TrayStatus first);

// Starts the tray status thread: it asks the service once, builds the tray on
// the event loop with that status, then every 3 s asks again and sets the
// status item's text and the tooltip when the status changed. The event loop
// never waits on the service. A tray that cannot be built ends the process
// with "Failed to setup app: " and the host's text.
void start_tray(EventLoop& loop, TrayHost& tray, std::function<void()> show_main_window);

}  // namespace shell
