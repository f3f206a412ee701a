#pragma once
// What the device-connection sync reads of the feed registry.

#include <string>
#include <utility>
#include <vector>

#include "context/daemon_context.hpp"

namespace vb {

// (session key, origin) of every feed entry; the caller holds the registry's
// lock and may release it before using the copy.
std::vector<std::pair<std::string, SessionOrigin>> collect_session_logins(const FeedRegistry& registry);

}  // namespace vb
