#include "state/feed_map.hpp"

namespace vb {

FeedMap::FeedMap(std::initializer_list<Entries::value_type> entries) {
    for (const auto& [key, entry] : entries) insert_or_assign(key, entry);
}

void FeedMap::insert_or_assign(const std::string& key, FeedEntry entry) {
    const auto [it, added] = entries_.insert_or_assign(key, std::move(entry));
    ledger_.update(key, it->second);
    if (!added) departures_->raise();
}

void FeedMap::erase(const std::string& key) {
    if (entries_.erase(key) == 0) return;
    ledger_.remove(key);
    departures_->raise();
}

}  // namespace vb
