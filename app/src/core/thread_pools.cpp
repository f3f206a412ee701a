#include "core/thread_pools.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>

namespace shell {
namespace {

// Pipe calls and cloud requests each hold a blocking thread while they wait;
// this many may wait at once before further ones queue.
constexpr std::size_t blocking_threads = 32;

std::size_t worker_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

ThreadPools::ThreadPools() : workers_(worker_threads()), blocking_(blocking_threads) {}

ThreadPools::~ThreadPools() {
    workers_.join();
    blocking_.join();
}

void ThreadPools::spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

void ThreadPools::spawn_blocking(std::function<void()> job) { asio::post(blocking_, std::move(job)); }

}  // namespace shell
