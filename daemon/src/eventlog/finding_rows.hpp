#pragma once
// Event rows for a finding that a check makes again on every poll (exposure
// still open, a lock still waiting on it): the row is written when the
// finding about its subject changes, and again at most once per 10 minutes
// while it stays the same, so a lock that holds for hours leaves a handful
// of rows, not one per poll.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vb {

class FindingRows {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::minutes repeat_after{10};

    // Writes the event unless the same detail about `subject` was written
    // less than 10 minutes ago.
    void write(std::string_view kind, const std::string& subject, const std::string& detail);

    // The subject was found clear: its next finding is written at once.
    void clear(std::string_view kind, const std::string& subject);

    // Whether a row for `detail` is due at `now`; when it is, it counts as
    // written then.
    bool due(std::string_view kind, const std::string& subject, const std::string& detail, Clock::time_point now);

private:
    using Key = std::pair<std::string, std::string>;  // kind, subject

    std::mutex mutex_;
    std::map<Key, std::map<std::string, Clock::time_point>> written_;  // detail -> when
};

}  // namespace vb
