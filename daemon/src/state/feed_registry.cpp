#include "state/feed_registry.hpp"

namespace vb {

std::vector<TripJournal> collect_trip_journal(const FeedRegistry& registry, const std::optional<std::string>& user_id) {
    std::vector<TripJournal> journal;
    for (const auto& [key, entry] : registry.feeds) {
        const bool active = entry.trade_count > 0 || !entry.trips.empty();
        const bool visible = !entry.owner_user_id || (user_id && *user_id == *entry.owner_user_id);
        if (active && visible) journal.push_back(TripJournal{key, entry.demo, entry.trade_count, entry.trips});
    }
    return journal;
}

}  // namespace vb
