#pragma once
// A counter that tasks watch: `raise` bumps it, and every task waiting for a
// change from the value it last saw wakes up. The value itself means only
// that something changed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace vb {

class ChangeSignal {
public:
    void raise();
    std::uint64_t current() const;

    // Returns once the counter differs from `seen` (at once if it already
    // does).
    asio::awaitable<void> wait_change(std::uint64_t seen);
    // As wait_change, but gives up at `deadline`: true for a change, false
    // when the deadline passed first.
    asio::awaitable<bool> wait_change_until(std::uint64_t seen, asio::steady_timer::time_point deadline);

    // A signal and the value last seen of it.
    struct Seen {
        ChangeSignal& signal;
        std::uint64_t value;
    };
    // As wait_change_until, for whichever of the signals moves on first; one
    // timer serves them all, so the wait costs no more than one signal's.
    // The caller keeps `watched` until the wait is over.
    static asio::awaitable<bool> wait_any_change_until(std::span<const Seen> watched,
                                                       asio::steady_timer::time_point deadline);

private:
    using Waiter = std::shared_ptr<asio::steady_timer>;
    // True when the counter moved on from `seen`; else `timer` is cancelled
    // at the next raise.
    bool changed_or_watched(std::uint64_t seen, const Waiter& timer);
    bool changed_from(std::uint64_t seen) const;

    mutable std::mutex mutex_;
    std::uint64_t counter_ = 0;
    std::vector<std::weak_ptr<asio::steady_timer>> waiters_;
};

}  // namespace vb
