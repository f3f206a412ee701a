#pragma once
// The desktop host's event loop, which owns the windows and the tray: work
// from other threads reaches them only through it.

#include <functional>
#include <future>

namespace shell {

class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Queues `task` to run on the event-loop thread; returns at once.
    virtual void post(std::function<void()> task) = 0;
    // Ends the loop's run.
    virtual void quit() = 0;

    // Runs `task` on the event-loop thread and waits for its result. Never
    // called from the event-loop thread itself.
    template <class Task>
    auto call(Task task) -> decltype(task()) {
        using Result = decltype(task());
        auto done = std::make_shared<std::promise<Result>>();
        auto result = done->get_future();
        post([done, task = std::move(task)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                task();
                done->set_value();
            } else {
                done->set_value(task());
            }
        });
        return result.get();
    }
};

}  // namespace shell
