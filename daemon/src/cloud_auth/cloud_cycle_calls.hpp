#pragma once
// Cycles of the cloud lock task that accepted sign-ins ask for. Each call
// keeps the account it was made for, so the cycle it starts works for that
// account even when a sign-out lands before the cycle begins: whatever a
// local process sends in between, the app's next sign-in brings the lock
// poll, the owed relays and the heartbeat. Calls made while one waits
// collapse into it, for the latest account, so a flood of sign-ins is one
// cycle running and one more waiting.

#include <mutex>
#include <optional>

#include "cloud_auth/cloud_auth.hpp"
#include "runtime/change_signal.hpp"

namespace vb {

class CloudCycleCalls {
public:
    // Asks for a cycle for `auth`, in place of any call still waiting.
    void call(CloudAuth auth);

    // The account of the call still waiting, which is then no longer waiting.
    std::optional<CloudAuth> take();

    // Raised by every call.
    ChangeSignal& calls() { return calls_; }

private:
    std::mutex mutex_;
    std::optional<CloudAuth> waiting_;
    ChangeSignal calls_;
};

}  // namespace vb
