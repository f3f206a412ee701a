#pragma once
// The host's own commands ("plugin:<family>|<command>") that a page calls
// through the same bridge as the native commands: the grant decides, then the
// ones this host has run; the rest answer that they are not available here.

#include <string_view>

#include "bridge/command_call.hpp"
#include "window/window_host.hpp"

namespace shell {

bool is_framework_command(std::string_view name);

// Whether the grant of window `main` holds `key`.
bool is_framework_command_granted(std::string_view key);

// Runs `key` for a page of window `main`, on the event-loop thread. Window
// commands act on the window `args.label` names, else on `main`. A key
// outside the grant is refused.
Answer run_framework_command(WindowHost& windows, std::string_view key, const json::Value& args);

}  // namespace shell
