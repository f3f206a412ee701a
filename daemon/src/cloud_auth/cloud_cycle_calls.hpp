#pragma once
// Cycles of the cloud lock task that sign-ins ask for, and the sign-in the
// cloud last accepted. Each call keeps the account it was made for, so the
// cycle it starts works for that account even when a sign-out lands before
// the cycle begins. Calls wait by account: a later call for an account takes
// the place of its earlier one, so a flood of sign-ins costs the cloud one
// call per account and cycle, and every account's latest call is tried, not
// only the latest of all. An account the cloud has accepted in this run (up
// to `known_accounts` of them) always has its place; of the others the
// longest-waiting gives way once `other_accounts` wait. The accepted sign-in
// stays in force until a newer one has worked: one the cloud refuses
// displaces nothing and is not tried again.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud_auth/cloud_auth.hpp"
#include "runtime/change_signal.hpp"

namespace vb {

class CloudCycleCalls {
public:
    static constexpr std::size_t known_accounts = 8;
    static constexpr std::size_t other_accounts = 4;

    // Asks for a cycle for `auth`, in place of any call of its account still
    // waiting.
    void call(CloudAuth auth);

    // The calls still waiting, the known accounts' first; then none wait.
    std::vector<CloudAuth> take();

    // A call that could not reach the cloud waits again, unless its account
    // has called since. Raises nothing: the next timed cycle tries it.
    void call_again(CloudAuth auth);

    // The cloud answered a lock poll made with `auth`.
    void accepted(const CloudAuth& auth);

    // The cloud refused `auth`'s token: it is not in force, nor tried again.
    void refused(const CloudAuth& auth);

    // The sign-in the cloud last accepted and has not refused since.
    std::optional<CloudAuth> in_force() const;

    // Whether the cloud has refused this token.
    bool was_refused(const std::string& access_token) const;

    // Raised by every call.
    ChangeSignal& calls() { return calls_; }

private:
    bool of_known_account(const CloudAuth& auth) const;

    mutable std::mutex mutex_;
    std::vector<CloudAuth> waiting_;  // one per account, oldest first
    std::vector<std::string> known_;  // the accounts accepted, latest last
    std::optional<CloudAuth> accepted_;
    std::optional<std::string> refused_token_;
    ChangeSignal calls_;
};

}  // namespace vb
