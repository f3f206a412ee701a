#pragma once
// One Velbrook.exe per user session. The first to start holds the session's
// instance and listens for hand-overs; a later one asks it to show window
// `main` and ends, so a second launch never adds a second tray icon.

#include <windows.h>

#include <functional>

namespace winhost {

// True when this process is the session's instance. Otherwise the running
// instance has been asked to show its window, or, when none could be found
// within a few seconds, a message has said why this launch cannot open; this
// process should end.
bool claim_session_instance();

// The running instance's end of the hand-over: `show` runs on the thread
// that created the listener, which must run a message loop.
class InstanceListener {
public:
    explicit InstanceListener(std::function<void()> show);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::function<void()> show_;
    HWND window_ = nullptr;
};

}  // namespace winhost
