#pragma once
// The async runtime of the shell's commands: a worker pool for spawned
// commands and a separate pool for blocking jobs. Destroying it waits for
// the work already queued.

#include <functional>

#include <asio/thread_pool.hpp>

namespace shell {

class ThreadPools {
public:
    ThreadPools();
    ~ThreadPools();

    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> job);

private:
    asio::thread_pool workers_;
    asio::thread_pool blocking_;
};

}  // namespace shell
