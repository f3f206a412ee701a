#include "cloud_auth/cloud_cycle_calls.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <ranges>
#include <tuple>

namespace vb {
namespace {

// Refused tokens are remembered by a hash: a made-up token may be of any
// length. A collision with an honest token would need its text.
std::size_t token_hash(std::string_view access_token) { return std::hash<std::string_view>{}(access_token); }

// The app's calls wait by account alone; the others by account and process.
bool same_place(const CycleCall& a, const CycleCall& b) {
    if (a.auth.user_id != b.auth.user_id || a.caller.installed_app != b.caller.installed_app) return false;
    return a.caller.installed_app || a.caller.process == b.caller.process;
}

}  // namespace

CloudCycleCalls::Rank CloudCycleCalls::rank(const CycleCall& call) const {
    if (call.caller.installed_app) return Rank::app;
    const bool known = std::ranges::find(known_, std::pair{call.auth.user_id, call.caller.process}) != known_.end();
    return known ? Rank::known : Rank::other;
}

bool CloudCycleCalls::refused_locked(std::string_view access_token) const {
    return std::ranges::find(refused_, token_hash(access_token)) != refused_.end();
}

void CloudCycleCalls::give_up_other_place() {
    std::map<std::optional<std::uint32_t>, std::size_t> held_by;
    for (const Place& place : waiting_) {
        if (rank(place.call) == Rank::other) ++held_by[place.call.caller.process];
    }
    // Greater is the better to give up: the caller's places, then the calls
    // the place took, then its youth. A call made once keeps its place
    // against callers that come and go.
    const auto weight = [&](const Place& place) {
        return std::tuple{held_by[place.call.caller.process], place.calls, place.order};
    };
    auto chosen = waiting_.end();
    for (auto place = waiting_.begin(); place != waiting_.end(); ++place) {
        if (rank(place->call) != Rank::other) continue;
        if (chosen == waiting_.end() || weight(*place) > weight(*chosen)) chosen = place;
    }
    if (chosen != waiting_.end()) waiting_.erase(chosen);
}

void CloudCycleCalls::open_place(CycleCall call) {
    const Rank ranked = rank(call);
    const auto alike = [&](const Place& place) { return rank(place.call) == ranked; };
    const auto held = static_cast<std::size_t>(std::ranges::count_if(waiting_, alike));
    if (ranked == Rank::app && held >= app_places) {
        // The app's oldest account gives way: only the app displaces the app.
        auto oldest = waiting_.end();
        for (auto place = waiting_.begin(); place != waiting_.end(); ++place) {
            if (alike(*place) && (oldest == waiting_.end() || place->order < oldest->order)) oldest = place;
        }
        waiting_.erase(oldest);
    }
    if (ranked == Rank::other && held >= other_places) give_up_other_place();
    waiting_.push_back(Place{std::move(call), 1, opened_++});
}

void CloudCycleCalls::call(CloudAuth auth, Caller caller) {
    {
        std::lock_guard lock(mutex_);
        if (refused_locked(auth.access_token)) return;
        CycleCall call{std::move(auth), caller};
        auto same = std::ranges::find_if(waiting_, [&](const Place& place) { return same_place(place.call, call); });
        if (same == waiting_.end() && rank(call) == Rank::other) {
            same = std::ranges::find_if(waiting_, [&](const Place& place) {
                return rank(place.call) == Rank::other && place.call.auth.access_token == call.auth.access_token;
            });
        }
        if (same != waiting_.end()) {
            same->call = std::move(call);
            ++same->calls;
        } else {
            open_place(std::move(call));
        }
    }
    calls_.raise();
}

std::vector<CycleCall> CloudCycleCalls::take() {
    std::lock_guard lock(mutex_);
    std::ranges::stable_sort(waiting_, {}, [&](const Place& place) { return rank(place.call); });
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
    if (!call.caller.installed_app) remember_caller(call);
}

void CloudCycleCalls::remember_caller(const CycleCall& call) {
    const std::pair caller{call.auth.user_id, call.caller.process};
    std::erase(known_, caller);
    if (known_.size() == known_callers) {
        // The oldest pair of the account holding the most, the newcomer
        // counted: an account's acceptances push out its own earlier ones.
        std::map<std::string, std::size_t> held;
        ++held[caller.first];
        for (const auto& [account, process] : known_) ++held[account];
        const std::size_t most = std::ranges::max(held | std::views::values);
        known_.erase(std::ranges::find_if(known_, [&](const auto& pair) { return held[pair.first] == most; }));
    }
    known_.push_back(caller);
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
