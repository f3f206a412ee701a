/*
 * Holds sign-in calls until the cloud answers them, beside the accepted accounts and the hashes of
 * refused tokens, all under one mutex. A stored call raises the signal; a reader gets copies of
 * the waiting calls and reports each answer through accepted or refused, which free places by
 * token. The private helpers expect the mutex to be held and do not lock it themselves, since one
 * thread cannot lock a std::mutex twice.
 */
#include "cloud_auth/cloud_cycle_calls.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <ranges>

namespace vb {
namespace {

// Refused tokens are remembered by a hash: a made-up token may be of any
// length. A collision with an honest token would need its text.
std::size_t token_hash(std::string_view access_token) { return std::hash<std::string_view>{}(access_token); }

}  // namespace

CloudCycleCalls::CloudCycleCalls(AcceptedAccounts accepted) : accepted_(std::move(accepted)) {}

// Worked out afresh at each use, so a call already waiting moves up from other to known once its
// caller's pair is remembered.
CloudCycleCalls::Rank CloudCycleCalls::rank(const CycleCall& call) const {
    if (call.caller.installed_app) return Rank::app;
    const bool known = std::ranges::find(known_, std::pair{call.auth.user_id, call.caller.process}) != known_.end();
    return known ? Rank::known : Rank::other;
}

bool CloudCycleCalls::place_free(const CycleCall& call) const {
    const Rank ranked = rank(call);
    std::size_t held = 0;
    std::size_t held_by_caller = 0;
    for (const CycleCall& waiting : waiting_) {
        if (rank(waiting) != ranked) continue;
        ++held;
        // Callers whose process is not known compare equal here, so together they count as one
        // caller. With two calls of a rank waiting, a process gets no third place even if the rank
        // has room.
        if (waiting.caller.process != call.caller.process) continue;
        if (waiting.auth.user_id == call.auth.user_id) return false;
        ++held_by_caller;
    }
    const std::size_t places = ranked == Rank::app ? app_places : ranked == Rank::known ? known_places : other_places;
    return held < places && held_by_caller < places_per_caller;
}

bool CloudCycleCalls::refused_locked(std::string_view access_token) const {
    return std::ranges::find(refused_, token_hash(access_token)) != refused_.end();
}

void CloudCycleCalls::free_places(std::string_view access_token) {
    std::erase_if(waiting_, [&](const CycleCall& call) { return call.auth.access_token == access_token; });
}

void CloudCycleCalls::call(CloudAuth auth, Caller caller) {
    {
        std::lock_guard lock(mutex_);
        if (refused_locked(auth.access_token)) return;
        const bool joins = std::ranges::any_of(
            waiting_, [&](const CycleCall& waiting) { return waiting.auth.access_token == auth.access_token; });
        if (joins) return;
        CycleCall call{std::move(auth), caller};
        if (!place_free(call)) return;
        waiting_.push_back(std::move(call));
    }
    calls_.raise();
}

std::vector<CycleCall> CloudCycleCalls::waiting() const {
    std::lock_guard lock(mutex_);
    std::vector<CycleCall> taken = waiting_;
    // The stable sort keeps arrival order within a rank, and sorting the copy leaves waiting_
    // itself in arrival order.
    std::ranges::stable_sort(taken, {}, [&](const CycleCall& call) { return rank(call); });
    return taken;
}

bool CloudCycleCalls::accepted(const CycleCall& call) {
    std::lock_guard lock(mutex_);
    free_places(call.auth.access_token);
    if (!call.caller.installed_app) remember_caller(call);
    return accepted_.accept(call.auth);
}

bool CloudCycleCalls::accepted(const CloudAuth& auth) {
    std::lock_guard lock(mutex_);
    return accepted_.accept(auth);
}

void CloudCycleCalls::remember_caller(const CycleCall& call) {
    const std::pair caller{call.auth.user_id, call.caller.process};
    // Removing the pair first moves a repeat to the back and leaves room for it, so a repeat
    // pushes out no other pair.
    std::erase(known_, caller);
    if (known_.size() == known_callers) {
        // The oldest pair of the account holding the most, the newcomer
        // counted: an account's acceptances push out its own earlier ones.
        std::map<std::string, std::size_t> held;
        // With eight pairs, A holding five and B three, a newcomer for B makes B four and A's
        // oldest goes. At four each, a newcomer for B makes B five and B's own oldest goes.
        ++held[caller.first];
        for (const auto& [account, process] : known_) ++held[account];
        const std::size_t most = std::ranges::max(held | std::views::values);
        known_.erase(std::ranges::find_if(known_, [&](const auto& pair) { return held[pair.first] == most; }));
    }
    known_.push_back(caller);
}

bool CloudCycleCalls::refused(const CloudAuth& auth) {
    std::lock_guard lock(mutex_);
    // A hash already kept is not added again, so repeated refusals of one token do not push out
    // older ones.
    if (!refused_locked(auth.access_token)) {
        if (refused_.size() == remembered_refusals) refused_.pop_front();
        refused_.push_back(token_hash(auth.access_token));
    }
    free_places(auth.access_token);
    return accepted_.refuse(auth.access_token);
}

std::optional<CloudAuth> CloudCycleCalls::in_force() const {
    std::lock_guard lock(mutex_);
    return accepted_.latest();
}

std::vector<CloudAuth> CloudCycleCalls::watched() const {
    std::lock_guard lock(mutex_);
    return accepted_.all();
}

bool CloudCycleCalls::was_refused(std::string_view access_token) const {
    std::lock_guard lock(mutex_);
    return refused_locked(access_token);
}

}  // namespace vb
