#include "cloud_auth/cloud_cycle_calls.hpp"

#include <algorithm>
#include <utility>

namespace vb {

bool CloudCycleCalls::of_known_account(const CloudAuth& auth) const {
    return std::find(known_.begin(), known_.end(), auth.user_id) != known_.end();
}

void CloudCycleCalls::call(CloudAuth auth) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(waiting_, [&](const CloudAuth& waiting) { return waiting.user_id == auth.user_id; });
        const auto others = [&] {
            return std::count_if(waiting_.begin(), waiting_.end(), [&](const CloudAuth& w) { return !of_known_account(w); });
        };
        if (!of_known_account(auth) && static_cast<std::size_t>(others()) >= other_accounts) {
            const auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                                             [&](const CloudAuth& w) { return !of_known_account(w); });
            waiting_.erase(oldest);
        }
        waiting_.push_back(std::move(auth));
    }
    calls_.raise();
}

std::vector<CloudAuth> CloudCycleCalls::take() {
    std::lock_guard lock(mutex_);
    std::vector<CloudAuth> taken = std::exchange(waiting_, {});
    std::stable_partition(taken.begin(), taken.end(), [&](const CloudAuth& auth) { return of_known_account(auth); });
    return taken;
}

void CloudCycleCalls::call_again(CloudAuth auth) {
    std::lock_guard lock(mutex_);
    const bool called_since = std::any_of(waiting_.begin(), waiting_.end(),
                                          [&](const CloudAuth& waiting) { return waiting.user_id == auth.user_id; });
    if (!called_since) waiting_.insert(waiting_.begin(), std::move(auth));
}

void CloudCycleCalls::accepted(const CloudAuth& auth) {
    std::lock_guard lock(mutex_);
    accepted_ = auth;
    std::erase(known_, auth.user_id);
    if (known_.size() == known_accounts) known_.erase(known_.begin());
    known_.push_back(auth.user_id);
}

void CloudCycleCalls::refused(const CloudAuth& auth) {
    std::lock_guard lock(mutex_);
    refused_token_ = auth.access_token;
    if (accepted_ && accepted_->access_token == auth.access_token) accepted_.reset();
}

std::optional<CloudAuth> CloudCycleCalls::in_force() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool CloudCycleCalls::was_refused(const std::string& access_token) const {
    std::lock_guard lock(mutex_);
    return refused_token_ == access_token;
}

}  // namespace vb
