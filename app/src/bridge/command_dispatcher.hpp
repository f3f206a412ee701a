#pragma once
// The single handler of the shell's twelve native commands: matches the name,
// reads the arguments under their fixed keys in order, runs the body inline
// or as a task, and answers the call exactly once.

#include "bridge/command_call.hpp"
#include "core/application.hpp"

namespace shell {

// True when `call.name` is one of the shell's commands: the call has then
// been answered (inline commands) or will be (spawned ones). False for any
// other name, without reading the arguments or answering.
bool dispatch_app_command(Application& app, CommandCall& call);

// The bridge's entry: dispatches the call, and rejects a name that no command
// has with "Command {} not found".
void invoke_command(Application& app, CommandCall call);

}  // namespace shell
