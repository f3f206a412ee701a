#pragma once
// The console's requests to end a program run in the foreground.

namespace pal {

// Makes every way the console asks the program to end arrive as the
// interrupt signal (SIGINT) that Ctrl+C raises: on Windows Ctrl+Break and
// closing the console window too (for a close, the system ends the process a
// few seconds after asking, so the handler holds it until then); on Linux
// SIGINT and SIGTERM already do. Call it after the SIGINT handler is set.
// False when the handler cannot be registered.
bool forward_console_events_to_interrupt();

}  // namespace pal
