/*
 * Turns posted functions into work on one thread. A post appends to a locked queue and then sends
 * a wake-up message; the message loop dispatches that to the window procedure, which runs one
 * queued task. The constructor passes this object to the window, so that the procedure can find
 * its queue.
 */
#include "win32_event_loop.hpp"

#include "message_window.hpp"

namespace winhost {
namespace {

constexpr UINT run_queued_message = WM_APP;
constexpr const wchar_t* window_class = L"VelbrookEventLoop";

}  // namespace

Win32EventLoop::Win32EventLoop() : window_(create_message_window(window_class, window_procedure, this)) {}

Win32EventLoop::~Win32EventLoop() { DestroyWindow(window_); }

void Win32EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    PostMessageW(window_, run_queued_message, 0, 0);
}

void Win32EventLoop::quit() {
    // Goes through the queue because PostQuitMessage ends the loop of the thread that calls it.
    post([] { PostQuitMessage(0); });
}

void Win32EventLoop::run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32EventLoop::run_queued() {
    // One task per wake-up message: each post sends its own.
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
    }
    // Runs unlocked, so a task may itself post.
    task();
}

LRESULT CALLBACK Win32EventLoop::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_queued_message) {
        if (auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) loop->run_queued();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace winhost
