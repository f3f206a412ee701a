#pragma once

namespace vb {

// The console run: starts up, prints the banner, serves until Ctrl+C, then
// stops the pipe server and returns.
void run_console();

}  // namespace vb
