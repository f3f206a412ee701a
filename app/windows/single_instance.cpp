#include "single_instance.hpp"

#include "message_window.hpp"

namespace winhost {
namespace {

// "Local\" names one per session.
constexpr const wchar_t* instance_mutex = L"Local\\Velbrook.App";
constexpr const wchar_t* listener_class = L"VelbrookInstance";
constexpr UINT show_message = WM_APP + 2;
// The running instance makes its listener early in its start; a launch
// right beside it waits that long for it.
constexpr int listener_tries = 50;
constexpr DWORD listener_try_interval_ms = 100;

// Any program of the session may hold the instance's name; a launch that
// then finds no running Velbrook to hand over to says so rather than end
// without a word.
void say_the_running_instance_cannot_be_reached() {
    MessageBoxW(nullptr,
                L"Velbrook cannot open: another program in this session holds the name Velbrook uses to find its "
                L"running window (Local\\Velbrook.App), and no running Velbrook answers.\r\n\r\n"
                L"Close that program, or sign out of Windows and back in, then start Velbrook again.",
                L"Velbrook", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

bool claim_session_instance() {
    // Held for the life of the process: the system lets it go at the end.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, instance_mutex);
    if (mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) return true;
    for (int attempt = 0; attempt < listener_tries; ++attempt) {
        if (HWND listener = FindWindowExW(HWND_MESSAGE, nullptr, listener_class, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(listener, &owner);
            // The window may come to the front although this process, not
            // the running one, was the one the user started.
            AllowSetForegroundWindow(owner);
            PostMessageW(listener, show_message, 0, 0);
            return false;
        }
        Sleep(listener_try_interval_ms);
    }
    say_the_running_instance_cannot_be_reached();
    return false;
}

InstanceListener::InstanceListener(std::function<void()> show)
    : show_(std::move(show)), window_(create_message_window(listener_class, window_procedure, this)) {}

InstanceListener::~InstanceListener() {
    if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK InstanceListener::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == show_message) {
        if (auto* listener = reinterpret_cast<InstanceListener*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            listener->show_();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace winhost
