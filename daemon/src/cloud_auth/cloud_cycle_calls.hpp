#pragma once
// Cycles of the cloud lock task that sign-ins ask for, and the accounts the
// cloud has accepted. Each call keeps the account it was made for, so the
// cycle it starts works for that account even when a sign-out lands before
// the cycle begins.
//
// A call waits in a place of its own until the cloud answers it: accepted or
// refused, its place is free; a call that did not reach the cloud waits on.
// No call displaces a waiting one, and a call with the token of one waiting
// joins it, so one token from any number of processes holds one place. A
// call that finds no place free asks for nothing. Places are kept by rank,
// each rank with places of its own, and a process holds at most one of a
// rank's for an account and `places_per_caller` in all. The ranks: the
// installed app's (a process running the executable an administrator
// installed, run by the signed-in desktop user); then a process whose call
// for the account the cloud accepted (up to `known_callers` such pairs, the
// account holding the most giving way, so another account's acceptances
// never push out an account's last one); then every other. A token the cloud
// refused (the last `remembered_refusals` of them) is never tried again.
//
// What the cloud accepted stays accepted until the cloud refuses that token
// (AcceptedAccounts): the account accepted last is the sign-in in force.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud_auth/accepted_accounts.hpp"
#include "cloud_auth/cloud_auth.hpp"
#include "runtime/change_signal.hpp"

namespace vb {

// Who sent a sign-in, as the system tells it.
struct Caller {
    std::optional<std::uint32_t> process;
    // The process runs the installed app's executable and is the signed-in
    // desktop user's.
    bool installed_app = false;

    bool operator==(const Caller&) const = default;
};

struct CycleCall {
    CloudAuth auth;
    Caller caller;
};

class CloudCycleCalls {
public:
    static constexpr std::size_t app_places = 8;
    static constexpr std::size_t known_places = 8;
    static constexpr std::size_t other_places = 4;
    static constexpr std::size_t places_per_caller = 2;
    static constexpr std::size_t known_callers = 8;
    static constexpr std::size_t remembered_refusals = 64;

    // `accepted`: the accounts accepted before, as stored.
    explicit CloudCycleCalls(AcceptedAccounts accepted = {});

    // Asks for a cycle for `auth`, unless its token was refused or no place
    // of its rank is free for `caller`.
    void call(CloudAuth auth, Caller caller);

    // The calls waiting, the app's first, then those of accepted callers.
    // They wait on until the cloud answers them.
    std::vector<CycleCall> waiting() const;

    // The cloud answered a lock poll made for `call`: its place is free, its
    // account is watched with its token and is the sign-in in force, and its
    // caller's calls for the account keep their rank from now on. True when
    // the accepted accounts changed.
    bool accepted(const CycleCall& call);
    // ... made with `auth`, the sign-in in force, in a timed cycle.
    bool accepted(const CloudAuth& auth);

    // The cloud refused `auth`'s token: every place with it is free, it is
    // not tried again, and the account kept with it is no longer watched.
    // True when the accepted accounts changed.
    bool refused(const CloudAuth& auth);

    // The sign-in the cloud last accepted and has not refused since.
    std::optional<CloudAuth> in_force() const;

    // Every account the cloud accepted and has not refused since, with its
    // token; oldest accepted first.
    std::vector<CloudAuth> watched() const;

    // Whether the cloud has refused this token.
    bool was_refused(std::string_view access_token) const;

    // Raised by every call that waits.
    ChangeSignal& calls() { return calls_; }

private:
    // The app's, an accepted caller's, or another's.
    enum class Rank { app, known, other };

    Rank rank(const CycleCall& call) const;
    bool place_free(const CycleCall& call) const;
    bool refused_locked(std::string_view access_token) const;
    void free_places(std::string_view access_token);
    void remember_caller(const CycleCall& call);

    mutable std::mutex mutex_;
    std::vector<CycleCall> waiting_;  // in the order they came
    // Accounts and the processes whose calls for them the cloud accepted, latest last.
    std::deque<std::pair<std::string, std::optional<std::uint32_t>>> known_;
    AcceptedAccounts accepted_;
    std::deque<std::size_t> refused_;  // hashes of refused tokens, latest last
    ChangeSignal calls_;
};

}  // namespace vb
