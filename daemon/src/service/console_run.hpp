#pragma once

#include "runtime/runtime.hpp"

namespace vb {

// The console run on `runtime`: starts up, prints the banner, serves until
// Ctrl+C, then stops the pipe server and returns.
void run_console(Runtime& runtime);

}  // namespace vb
