#pragma once
// The events waiting for `events.db`, written by one thread of their own, so
// that no task waits on the log: a held lock on the file, or a flood of
// events, holds back only the writer. The queue is bounded: an event that
// finds it full is dropped and counted, and the writer reports the count.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <thread>

namespace vb {

using SystemTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct QueuedEvent {
    std::filesystem::path file;  // the log it goes to, named when it was logged
    SystemTime at;
    std::string kind;
    std::string detail;
    std::optional<double> pnl;
    std::optional<std::string> rule_id;
};

class EventQueue {
public:
    // Writes a batch, oldest first; run on the writer's thread.
    using WriteBatch = std::function<void(std::vector<QueuedEvent>&)>;

    // Starts the writer's thread.
    EventQueue(std::size_t capacity, WriteBatch write);
    // Ends the writer after its batch in hand; what is still queued is lost.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Never waits. False when the queue was full and the event was dropped.
    bool push(QueuedEvent event);

    // Waits until every event pushed before the call is written or dropped,
    // at most `limit`; false when some are still waiting then.
    bool wait_written(std::chrono::milliseconds limit);

private:
    void run();

    const std::size_t capacity_;
    const WriteBatch write_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the writer: events came
    std::condition_variable written_;  // the waiters: a batch is done
    std::deque<QueuedEvent> queued_;
    std::size_t dropped_ = 0;        // since the writer last reported
    std::uint64_t pushed_ = 0;       // every event pushed, dropped ones too
    std::uint64_t done_ = 0;         // of those, the ones written or dropped
    bool stopping_ = false;
    std::thread writer_;  // last: started once the rest is set
};

}  // namespace vb
