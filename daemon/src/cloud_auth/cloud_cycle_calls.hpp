#pragma once
// Cycles of the cloud lock task that sign-ins ask for, and the sign-in the
// cloud last accepted. Each call keeps the account it was made for, so the
// cycle it starts works for that account even when a sign-out lands before
// the cycle begins.
//
// Calls wait by account and by the process that made them: a process's later
// call for an account takes the place of its earlier one, and every place is
// tried in the next called cycle. The installed app's calls (from a process
// running the executable an administrator installed, which no caller can
// choose by what it sends) wait in places of their own, one per account (up
// to `app_places`, the oldest giving way), that no other call displaces: so
// the app's sign-in is tried in the next cycle whatever other processes send. A process whose call for an account the
// cloud accepted (up to `known_callers` such pairs, the account holding the
// most giving way, so another account's acceptances never push out an
// account's last one) always has its place for that account. The other calls
// share `other_places`: a call with the token of one waiting joins it, so one
// token from any number of processes holds one place; when they are taken, a
// place of the process holding the most gives way, of those the one that took
// the most calls, the newest on a tie. A token the cloud refused (the last
// `remembered_refusals` of them) is never tried again, and the sign-in in
// force stays until a newer one has worked.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud_auth/cloud_auth.hpp"
#include "runtime/change_signal.hpp"

namespace vb {

// Who sent a sign-in, as the system tells it.
struct Caller {
    std::optional<std::uint32_t> process;
    // The process runs the installed app's executable.
    bool installed_app = false;

    bool operator==(const Caller&) const = default;
};

struct CycleCall {
    CloudAuth auth;
    Caller caller;
};

class CloudCycleCalls {
public:
    static constexpr std::size_t app_places = 4;
    static constexpr std::size_t known_callers = 8;
    static constexpr std::size_t other_places = 4;
    static constexpr std::size_t remembered_refusals = 64;

    // Asks for a cycle for `auth`, in place of any call of its account that
    // `caller` made (the app: any app process) or, from another caller, with
    // its token, and that still waits. A token the cloud refused asks for
    // nothing.
    void call(CloudAuth auth, Caller caller);

    // The calls still waiting, the app's first, then those of accepted
    // callers; then none wait.
    std::vector<CycleCall> take();

    // A call that could not reach the cloud waits again, unless its caller
    // has called for its account since. Raises nothing: the next timed cycle
    // tries it.
    void call_again(CycleCall call);

    // The cloud answered a lock poll made with `auth`: it is in force.
    void accepted(const CloudAuth& auth);
    // ... made for `call`: besides, its caller's calls for the account keep
    // their place from now on.
    void accepted(const CycleCall& call);

    // The cloud refused `auth`'s token: it is not in force, nor tried again.
    void refused(const CloudAuth& auth);

    // The sign-in the cloud last accepted and has not refused since.
    std::optional<CloudAuth> in_force() const;

    // Whether the cloud has refused this token.
    bool was_refused(std::string_view access_token) const;

    // Raised by every call that waits.
    ChangeSignal& calls() { return calls_; }

private:
    struct Place {
        CycleCall call;
        std::size_t calls = 1;  // taken since the place was opened
        std::uint64_t order = 0;
    };

    // The app's, an accepted caller's, or another's.
    enum class Rank { app, known, other };

    Rank rank(const CycleCall& call) const;
    bool refused_locked(std::string_view access_token) const;
    void open_place(CycleCall call);
    void give_up_other_place();
    void remember_caller(const CycleCall& call);

    mutable std::mutex mutex_;
    std::vector<Place> waiting_;
    std::uint64_t opened_ = 0;
    // Accounts and the processes whose calls for them the cloud accepted, latest last.
    std::deque<std::pair<std::string, std::optional<std::uint32_t>>> known_;
    std::optional<CloudAuth> accepted_;
    std::deque<std::size_t> refused_;  // hashes of refused tokens, latest last
    ChangeSignal calls_;
};

}  // namespace vb
