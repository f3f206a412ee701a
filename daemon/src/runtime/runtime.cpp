#include "runtime/runtime.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vb {

Runtime::Runtime() : keep_running_(io_.get_executor()) {
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shut_down(std::chrono::milliseconds{2000}); }

void Runtime::shut_down(std::chrono::milliseconds limit) {
    if (shut_down_) return;
    shut_down_ = true;
    keep_running_.reset();
    io_.stop();
    // Join on a helper thread so the wait can be bounded.
    struct Joined {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto joined = std::make_shared<Joined>();
    std::thread joiner([workers = std::move(workers_), joined]() mutable {
        for (auto& w : workers) w.join();
        std::lock_guard lock(joined->m);
        joined->done = true;
        joined->cv.notify_all();
    });
    std::unique_lock lock(joined->m);
    if (joined->cv.wait_for(lock, limit, [&] { return joined->done; })) {
        lock.unlock();
        joiner.join();
    } else {
        joiner.detach();
    }
}

void end_process(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

asio::thread_pool& blocking_pool() {
    static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

asio::thread_pool& request_pool() {
    static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

asio::thread_pool& broker_poll_pool() {
    static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

struct EventLoops::Loop {
    // Run by one thread only, and every I/O object on it (the pipe's
    // connections) is made, used and closed on that thread: the context
    // skips the per-descriptor locks, keeping those for work posted to it.
    asio::io_context io{ASIO_CONCURRENCY_HINT_UNSAFE_IO};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running{io.get_executor()};
    std::thread thread{[this] { io.run(); }};

    ~Loop() {
        io.stop();
        thread.join();
    }
};

EventLoops::EventLoops(std::size_t count) {
    loops_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) add();
}

void EventLoops::add() { loops_.push_back(std::make_unique<Loop>()); }

EventLoops::~EventLoops() = default;

asio::any_io_executor EventLoops::executor(std::size_t index) const { return loops_.at(index)->io.get_executor(); }

EventLoops& event_loops() {
    static auto* loops = new EventLoops(1);
    return *loops;
}

}  // namespace vb
