#include "state/feed_map.hpp"

namespace vb {

FeedMap::FeedMap(std::initializer_list<Entries::value_type> entries) {
    for (const auto& [key, entry] : entries) insert_or_assign(key, entry);
}

void FeedMap::insert_or_assign(const std::string& key, FeedEntry entry) {
    const auto it = entries_.insert_or_assign(key, std::move(entry)).first;
    ledger_.update(key, it->second);
}

void FeedMap::erase(const std::string& key) {
    entries_.erase(key);
    ledger_.remove(key);
}

}  // namespace vb
