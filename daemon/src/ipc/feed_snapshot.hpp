#pragma once
// The `feed` reply: every broker session the current cloud user may see,
// folded into one summary.

#include <optional>
#include <string>

#include "ipc/app_response.hpp"
#include "state/feed_registry.hpp"

namespace vb {

// Takes the registry as held under its lock. Sessions without an owner show
// to everyone, the others only to their user; the connection notice shows
// when it is for everyone or for this user.
FeedSnapshot feed_snapshot(const FeedRegistry& registry, const std::optional<std::string>& user_id);

}  // namespace vb
