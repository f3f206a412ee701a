#pragma once
// How many of each broker group's stored sessions have their accounts capped
// and their flatten verified, from what the session store and the
// broker-lock records last read or wrote. Worked out once for each change of
// either, so that a status, which asks under every lock, walks no sessions.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "state/broker_lock_file.hpp"

namespace vb {

struct SessionCounts {
    int sessions = 0;
    int capped = 0;
    int verified = 0;

    void add(const BrokerLockState& lock) {
        ++sessions;
        capped += lock.locked && lock.all_capped ? 1 : 0;
        verified += lock.flatten_verified ? 1 : 0;
    }
};
using GroupSessionCounts = std::map<std::string, SessionCounts, std::less<>>;

// The counts by group of the sessions stored in the data folder `dir`; a
// group without stored sessions is absent. Null while the store's sessions
// are not known, or the record of any of them is not. Memory only.
std::shared_ptr<const GroupSessionCounts> known_session_counts(const std::filesystem::path& dir);

}  // namespace vb
