#pragma once
// The cloud accounts whose sign-ins the cloud has accepted on this computer,
// each with the token it last accepted for it. Every one of them has its lock
// document watched until the cloud refuses its token: a later sign-in, of any
// account and from any caller, only adds to them, so it never hides a lock of
// an earlier account. At most `most` accounts; a further one pushes out the
// account accepted longest ago.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "cloud_auth/cloud_auth.hpp"

namespace vb {

class AcceptedAccounts {
public:
    static constexpr std::size_t most = 8;

    AcceptedAccounts() = default;
    // Accounts read back from the stored record, oldest accepted first; only
    // the latest `most` of them, one per account, are kept.
    explicit AcceptedAccounts(std::vector<CloudAuth> accounts);

    // The cloud accepted `auth`: its account is watched with this token and
    // is the latest accepted. False when nothing changed.
    bool accept(const CloudAuth& auth);

    // The cloud refused `access_token`: the account it was kept for is no
    // longer watched. False when no account is kept with it.
    bool refuse(std::string_view access_token);

    // The account accepted last, when any.
    std::optional<CloudAuth> latest() const;

    // Oldest accepted first.
    const std::vector<CloudAuth>& all() const { return accounts_; }

private:
    std::vector<CloudAuth> accounts_;
};

}  // namespace vb
