#pragma once
// The places of the pipe: one per connected client. When every place is
// taken, one is given up for the newcomer, whether its client is idle or
// keeps requests queued: a place of the client process that holds the most,
// among those the one that has answered the most requests, the oldest of
// them on a tie. So one process cannot hold more than its share against a
// newcomer, and a client that has just come (the app's sign-in) is the last
// to go. A request in progress is answered before its connection ends.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vb {

class PipePlace {
public:
    // `peer`: the client's process id, when the system tells it.
    explicit PipePlace(std::optional<std::uint32_t> peer) : peer_(peer) {}

    // Before a request is answered: false once the place was given up, and
    // the connection then ends without answering it.
    bool begin_request() const { return !given_up(); }
    // A request was answered. Called by the place's connection alone.
    void end_request() { answered_.store(answered_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    // The place was given up: the connection must end.
    bool given_up() const { return given_up_.load(std::memory_order_acquire); }
    // The client's process id, when the system tells it.
    std::optional<std::uint32_t> peer() const { return peer_; }

private:
    friend class PipePlaces;

    const std::optional<std::uint32_t> peer_;
    std::uint64_t order_ = 0;  // when it was added, set by PipePlaces
    std::atomic<std::uint64_t> answered_{0};
    std::atomic<bool> given_up_{false};
};

class PipePlaces {
public:
    void add(std::shared_ptr<PipePlace> place);
    void remove(const PipePlace& place);

    // Gives one place up (see above) and hands it back; none when every
    // place is given up already.
    std::shared_ptr<PipePlace> give_up_one();

    // The places given up whose connections have not ended yet.
    std::size_t giving_up() const { return giving_up_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<PipePlace>> places_;
    std::uint64_t added_ = 0;
    std::atomic<std::size_t> giving_up_{0};
};

}  // namespace vb
