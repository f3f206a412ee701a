#pragma once

namespace vb {

// The console run: serves until Ctrl+C (or SIGTERM), then returns.
void run_console();

}  // namespace vb
