#pragma once
// The event loop of the Windows host: the main thread's message loop. Work
// posted from any thread is queued and runs on the thread that runs the loop,
// woken by a message to a message-only window.

#include <windows.h>

#include <deque>
#include <mutex>

#include "core/event_loop.hpp"

namespace winhost {

class Win32EventLoop : public shell::EventLoop {
public:
    // On the thread that will run the loop.
    Win32EventLoop();
    ~Win32EventLoop() override;

    void post(std::function<void()> task) override;
    void quit() override;
    // Runs until quit().
    void run();

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_queued();

    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace winhost
