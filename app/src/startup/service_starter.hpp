#pragma once
// Starts the enforcement service through `sc.exe` when it is not running:
// one pass per application start, whose outcome nobody is told (the tray
// shows it within a few seconds). `sc.exe` is the system's own, started by
// its full path (pal::system_tool): the search for a bare name would look in
// the program's and the working folder first.

namespace shell {

// `sc.exe query Velbrook`; unless its output says "RUNNING", `sc.exe start
// Velbrook`, whose outcome is ignored.
void ensure_service_running();

// Runs ensure_service_running on a thread of its own and returns at once.
void spawn_service_starter();

}  // namespace shell
