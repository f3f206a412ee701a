#include "cloud_auth/cloud_cycle_calls.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

namespace vb {
namespace {

// Refused tokens are remembered by a hash: a made-up token may be of any
// length. A collision with an honest token would need its text.
std::size_t token_hash(std::string_view access_token) { return std::hash<std::string_view>{}(access_token); }

bool same_place(const CycleCall& a, const CycleCall& b) {
    return a.auth.user_id == b.auth.user_id && a.caller == b.caller;
}

}  // namespace

bool CloudCycleCalls::known(const CycleCall& call) const {
    return std::ranges::find(known_, std::pair{call.auth.user_id, call.caller}) != known_.end();
}

bool CloudCycleCalls::refused_locked(std::string_view access_token) const {
    return std::ranges::find(refused_, token_hash(access_token)) != refused_.end();
}

void CloudCycleCalls::give_up_other_place() {
    std::map<CallerProcess, std::size_t> held_by;
    for (const Place& place : waiting_) {
        if (!known(place.call)) ++held_by[place.call.caller];
    }
    // Greater is the better to give up: the caller's places, then the calls
    // the place took, then its youth. A call made once keeps its place
    // against callers that come and go.
    const auto weight = [&](const Place& place) { return std::tuple{held_by[place.call.caller], place.calls, place.order}; };
    auto chosen = waiting_.end();
    for (auto place = waiting_.begin(); place != waiting_.end(); ++place) {
        if (known(place->call)) continue;
        if (chosen == waiting_.end() || weight(*place) > weight(*chosen)) chosen = place;
    }
    if (chosen != waiting_.end()) waiting_.erase(chosen);
}

void CloudCycleCalls::call(CloudAuth auth, CallerProcess caller) {
    {
        std::lock_guard lock(mutex_);
        if (refused_locked(auth.access_token)) return;
        CycleCall call{std::move(auth), caller};
        const auto same = std::ranges::find_if(waiting_, [&](const Place& place) { return same_place(place.call, call); });
        if (same != waiting_.end()) {
            same->call = std::move(call);
            ++same->calls;
        } else {
            const auto others = std::ranges::count_if(waiting_, [&](const Place& place) { return !known(place.call); });
            if (!known(call) && static_cast<std::size_t>(others) >= other_places) give_up_other_place();
            waiting_.push_back(Place{std::move(call), 1, opened_++});
        }
    }
    calls_.raise();
}

std::vector<CycleCall> CloudCycleCalls::take() {
    std::lock_guard lock(mutex_);
    std::stable_partition(waiting_.begin(), waiting_.end(), [&](const Place& place) { return known(place.call); });
    std::vector<CycleCall> taken;
    for (Place& place : waiting_) taken.push_back(std::move(place.call));
    waiting_.clear();
    return taken;
}

void CloudCycleCalls::call_again(CycleCall call) {
    std::lock_guard lock(mutex_);
    const bool called_since = std::ranges::any_of(waiting_, [&](const Place& place) { return same_place(place.call, call); });
    if (!called_since) waiting_.insert(waiting_.begin(), Place{std::move(call), 1, opened_++});
}

void CloudCycleCalls::accepted(const CloudAuth& auth) {
    std::lock_guard lock(mutex_);
    accepted_ = auth;
}

void CloudCycleCalls::accepted(const CycleCall& call) {
    std::lock_guard lock(mutex_);
    accepted_ = call.auth;
    std::erase(known_, std::pair{call.auth.user_id, call.caller});
    if (known_.size() == known_callers) known_.pop_front();
    known_.emplace_back(call.auth.user_id, call.caller);
}

void CloudCycleCalls::refused(const CloudAuth& auth) {
    std::lock_guard lock(mutex_);
    if (!refused_locked(auth.access_token)) {
        if (refused_.size() == remembered_refusals) refused_.pop_front();
        refused_.push_back(token_hash(auth.access_token));
    }
    if (accepted_ && accepted_->access_token == auth.access_token) accepted_.reset();
}

std::optional<CloudAuth> CloudCycleCalls::in_force() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool CloudCycleCalls::was_refused(std::string_view access_token) const {
    std::lock_guard lock(mutex_);
    return refused_locked(access_token);
}

}  // namespace vb
