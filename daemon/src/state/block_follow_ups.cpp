#include "state/block_follow_ups.hpp"

namespace vb {

bool BlockFollowUps::add(const std::set<std::string>& groups) {
    std::lock_guard lock(mutex_);
    owed_ = true;
    groups_.insert(groups.begin(), groups.end());
    const bool start = !running_;
    running_ = true;
    return start;
}

std::optional<std::set<std::string>> BlockFollowUps::next_pass() {
    std::lock_guard lock(mutex_);
    if (!owed_) {
        running_ = false;
        return std::nullopt;
    }
    owed_ = false;
    std::set<std::string> pass;
    pass.swap(groups_);
    return pass;
}

void BlockFollowUps::abandon() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

}  // namespace vb
