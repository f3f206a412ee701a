#include "runtime/runtime.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vb {
namespace {

// Each pool is sized to the work it does, not to the processor count: every
// thread keeps the stack pages and the allocator cache it has touched for
// the rest of the run, and a pool's idle threads take turns, so a pool
// sized to a many-core machine grows by all of them while doing a few
// threads' work.

// The tasks' own steps are short: their slow work is awaited on a pool.
constexpr unsigned runtime_threads = 4;
// Room for the cloud's calls that can be slow at once (the lock poll, the
// journal upload, the relay retry, the device sync, the event stream's long
// read, the follow-ups of a block, of a rules push and of a removal), and
// beside them enforcement's own work.
constexpr unsigned blocking_threads = 12;
// A request's blocking work for its own reply; a flood waits for its turn.
constexpr unsigned request_threads = 4;
// The sessions' cycles take turns; the flat check asks every session at
// once on threads of its own.
constexpr unsigned broker_poll_threads = 4;
// The exposure and flat checks of a breach: they come with a breach or a
// lock, not with every cycle.
constexpr unsigned broker_check_threads = 4;

}  // namespace

Runtime::Runtime() : keep_running_(io_.get_executor()) {
    workers_.reserve(runtime_threads);
    for (unsigned i = 0; i < runtime_threads; ++i) workers_.emplace_back([this] { io_.run(); });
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
    static auto* pool = new asio::thread_pool(blocking_threads);
    return *pool;
}

asio::thread_pool& state_pool() {
    // One holder of the state at a time: one thread.
    static auto* pool = new asio::thread_pool(1);
    return *pool;
}

asio::thread_pool& request_pool() {
    static auto* pool = new asio::thread_pool(request_threads);
    return *pool;
}

asio::thread_pool& broker_poll_pool() {
    static auto* pool = new asio::thread_pool(broker_poll_threads);
    return *pool;
}

asio::thread_pool& broker_check_pool() {
    static auto* pool = new asio::thread_pool(broker_check_threads);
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
