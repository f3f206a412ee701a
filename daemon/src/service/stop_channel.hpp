#pragma once
// The link between the service control handler and the service main thread:
// unbounded, never blocks the sender; a message means only "stop".

#include <condition_variable>
#include <mutex>

namespace vb {

class StopChannel {
public:
    void send() {
        std::lock_guard lock(mutex_);
        ++pending_;
        ready_.notify_one();
    }

    // Blocks until a stop message is there (one sent earlier counts).
    void receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return pending_ > 0; });
        --pending_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    unsigned pending_ = 0;
};

}  // namespace vb
