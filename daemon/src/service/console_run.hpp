#pragma once

#include "runtime/runtime.hpp"

namespace vb {

// The console run on `runtime`: starts up, prints the banner, serves until
// Ctrl+C, then stops the pipe server and returns 0; refuses a data folder the
// installation would not keep, saying why, and returns 1.
int run_console(Runtime& runtime);

}  // namespace vb
