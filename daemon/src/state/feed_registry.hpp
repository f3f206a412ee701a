#pragma once
// Every broker session the service follows, with what a refused connection
// left for its user.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/feed_map.hpp"
#include "state/trip_journal.hpp"

namespace vb {

// What a refused connection leaves for the user it concerns.
struct ConnectionNotice {
    std::string message;
    std::optional<std::string> owner_user_id;
};

// Every broker session the service follows, by session key.
struct FeedRegistry {
    FeedMap feeds;
    std::uint64_t next_generation = 0;  // raised once per feed start
    std::optional<ConnectionNotice> connection_notice;
};

// One journal entry per session with activity today or trips on record that
// `user_id` may see (no owner, or that owner).
std::vector<TripJournal> collect_trip_journal(const FeedRegistry& registry, const std::optional<std::string>& user_id);

}  // namespace vb
