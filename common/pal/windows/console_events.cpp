#include "../console_events.hpp"

#include <windows.h>

#include <csignal>

namespace pal {
namespace {

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            std::raise(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            std::raise(SIGINT);
            // Returning would end the process at once; the shutdown ends it
            // first, or the system does when its wait is over.
            ::Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool forward_console_events_to_interrupt() { return ::SetConsoleCtrlHandler(&on_console_event, TRUE) != 0; }

}  // namespace pal
