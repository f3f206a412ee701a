/*
 * Callers and the writer thread meet under one mutex: push adds events, and the writer takes all
 * that are queued, writes them unlocked, then raises `done_` and wakes the waiters.
 */
#include "eventlog/event_queue.hpp"

#include <cstdio>
#include <utility>

#include <fmt/core.h>

namespace vb {

EventQueue::EventQueue(std::size_t capacity, WriteBatch write)
    : capacity_(capacity), write_(std::move(write)), writer_([this] { run(); }) {}

EventQueue::~EventQueue() {
    {
        std::lock_guard hold(mutex_);
        // Set under the mutex, or the writer could miss the wake-up between testing its condition
        // and going to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

bool EventQueue::push(QueuedEvent event) {
    {
        std::lock_guard hold(mutex_);
        ++pushed_;
        if (queued_.size() >= capacity_) {
            ++dropped_;
            // A dropped event will not be written, so it counts as done at once.
            ++done_;
            return false;
        }
        queued_.push_back(std::move(event));
    }
    wake_.notify_one();
    return true;
}

bool EventQueue::wait_written(std::chrono::milliseconds limit) {
    std::unique_lock hold(mutex_);
    // Fixed on entry, so later pushes do not raise the target.
    const std::uint64_t until = pushed_;
    return written_.wait_for(hold, limit, [&] { return done_ >= until; });
}

void EventQueue::run() {
    std::unique_lock hold(mutex_);
    for (;;) {
        wake_.wait(hold, [&] { return stopping_ || !queued_.empty() || dropped_ > 0; });
        if (stopping_) return;
        std::vector<QueuedEvent> batch(std::make_move_iterator(queued_.begin()), std::make_move_iterator(queued_.end()));
        queued_.clear();
        const std::size_t dropped = std::exchange(dropped_, 0);
        // Writing unlocked keeps push from waiting on the file.
        hold.unlock();
        if (!batch.empty()) write_(batch);
        if (dropped > 0) fmt::print(stderr, "[eventlog] {} events dropped: the log fell behind\n", dropped);
        hold.lock();
        done_ += batch.size();
        written_.notify_all();
    }
}

}  // namespace vb
