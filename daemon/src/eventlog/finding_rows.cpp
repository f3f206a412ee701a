/*
 * Remembers when each detail was last written for a kind and subject, and logs only when due says
 * so.
 */
#include "eventlog/finding_rows.hpp"

#include "eventlog/event_log.hpp"
#include "pal/clock.hpp"

namespace vb {

bool FindingRows::due(std::string_view kind, const std::string& subject, const std::string& detail, Clock::time_point now) {
    std::lock_guard hold(mutex_);
    auto& details = written_[Key{std::string(kind), subject}];
    // Expired entries go first, so a detail written at 0:00 is refused at 9:59 and due at 10:00.
    std::erase_if(details, [&](const auto& entry) { return now - entry.second >= repeat_after; });
    // A refused emplace keeps the old time, so repeats do not postpone the next row.
    return details.emplace(detail, now).second;
}

void FindingRows::write(std::string_view kind, const std::string& subject, const std::string& detail) {
    if (due(kind, subject, detail, pal::monotonic_now())) log_event(kind, detail);
}

void FindingRows::clear(std::string_view kind, const std::string& subject) {
    std::lock_guard hold(mutex_);
    written_.erase(Key{std::string(kind), subject});
}

}  // namespace vb
