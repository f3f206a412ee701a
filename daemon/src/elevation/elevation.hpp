#pragma once
// The elevation test: the service runs with administrator rights when
// `net session` starts and exits with 0. A process's rights cannot change
// while it runs, so the answer is kept once the test has run; a test that
// could not start counts as not elevated and runs again on the next ask.

#include <atomic>
#include <mutex>
#include <optional>

namespace vb {

class ElevationTest {
public:
    // The kept answer, or the test's when none is kept yet. Blocking: the
    // first ask (and every ask while `net` cannot start) runs a process;
    // asks meanwhile wait for its answer.
    bool elevated();

    // The kept answer, never waiting: none while no test has answered. Many
    // statuses ask at once, so it takes no lock.
    std::optional<bool> kept() const;

private:
    enum class Kept : unsigned char { none, elevated, not_elevated };

    std::mutex mutex_;  // one test at a time
    std::atomic<Kept> kept_{Kept::none};
};

}  // namespace vb
