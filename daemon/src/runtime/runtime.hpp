#pragma once
// The service's async runtime: one I/O context run by a few worker threads.
// Blocking work (HTTP, SQLite, child processes) goes to a separate
// process-wide pool that tasks await with `run_blocking`. Work whose
// every step should stay on one thread (a pipe connection's round trip) runs
// on the event loops instead: single-threaded I/O contexts, added as clients
// come.

#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace vb {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::io_context& io() { return io_; }

    // Stops every task and waits at most `limit` for the threads to end;
    // whatever has not ended by then is abandoned.
    void shut_down(std::chrono::milliseconds limit);

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
    std::vector<std::thread> workers_;
    bool shut_down_ = false;
};

// Ends the process once a run is over: flushes the standard streams and exits
// without destroying the remaining tasks or the program's statics, which work
// still running on other threads (the blocking pool, the attempt detector)
// may be using. Every store is written when it changes, so nothing is lost.
[[noreturn]] void end_process(int code);

// The pool that blocking work runs on; never destroyed, so that work still
// running at exit cannot hold the process up.
asio::thread_pool& blocking_pool();

// The pool for the blocking work done while the lock state's slot is held
// (the block layers, `state.json`). Only a holder of that slot posts to it,
// and the slot has one holder at a time, so a holder never waits here behind
// other work: no flood on the other pools keeps the state held. Never
// destroyed, like blocking_pool().
asio::thread_pool& state_pool();

// The pool for blocking work that a pipe request does for its own reply (the
// status probes, the elevation test, reading a large frame), so that a flood
// of requests never queues ahead of enforcement's work on blocking_pool().
// Never destroyed, like blocking_pool().
asio::thread_pool& request_pool();

// The pool the feed pollers' cycles run on. A slow broker holds a thread of
// it for a whole cycle, so with many slow sessions these threads are all
// taken: the schedule's work and the rest of enforcement's on
// blocking_pool() never wait behind them. Never destroyed, like
// blocking_pool().
asio::thread_pool& broker_poll_pool();

// The pool for the broker work that follows a cycle's figures on their way
// to the lock (the exposure checks of a breach, the flat checks of the
// group's other sessions): it never queues behind other sessions' cycles on
// broker_poll_pool(). The work a cycle always does (the fills report while
// it is due, the position limits) goes with the cycle on its own thread.
// Never destroyed, like blocking_pool().
asio::thread_pool& broker_check_pool();

// I/O contexts run by one thread each: whatever is spawned on one of them
// completes every step on that thread, with no wake-up of another. A socket
// made on one must be used only on its thread: they skip the per-descriptor
// locks.
class EventLoops {
public:
    explicit EventLoops(std::size_t count);
    ~EventLoops();
    EventLoops(const EventLoops&) = delete;
    EventLoops& operator=(const EventLoops&) = delete;

    std::size_t size() const { return loops_.size(); }
    asio::any_io_executor executor(std::size_t index) const;
    // Starts one more loop; its number is the size before. Only one thread
    // adds loops and looks them up. Throws std::system_error when no thread
    // can be started; the loops are as before then.
    void add();

private:
    struct Loop;
    std::vector<std::unique_ptr<Loop>> loops_;
};

// The process's event loops: one when first used, more as the pipe server
// adds them; never destroyed, like blocking_pool().
EventLoops& event_loops();

// The coroutine that runs `work` where it is spawned. `work` is a parameter,
// so the coroutine frame owns it: a capturing coroutine lambda would leave
// its captures to a lambda object that g++ 12 destroys twice.
template <class F>
asio::awaitable<std::invoke_result_t<F>> invoke_work(F work) {
    co_return work();
}

// Runs `work` on the blocking pool and resumes the awaiting task with its
// result. Pass a callable that captures by reference, or a named one moved
// in: g++ 12 destroys a temporary inside a co_await expression twice, so a
// temporary lambda holding a string or a vector by value would be freed twice.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking_on(asio::thread_pool& pool, F work) {
    auto on_pool = invoke_work(std::move(work));
    co_return co_await asio::co_spawn(pool.get_executor(), std::move(on_pool), asio::use_awaitable);
}

// run_blocking_on the blocking pool.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(F work) {
    return run_blocking_on(blocking_pool(), std::move(work));
}

}  // namespace vb
