/*
 * Keeps one entry per account in a vector ordered by acceptance, so the front is the one to push
 * out and the back is the latest.
 */
#include "cloud_auth/accepted_accounts.hpp"

#include <algorithm>
#include <utility>

namespace vb {

AcceptedAccounts::AcceptedAccounts(std::vector<CloudAuth> accounts) {
    for (CloudAuth& auth : accounts) accept(std::move(auth));
}

bool AcceptedAccounts::accept(const CloudAuth& auth) {
    const auto same = std::ranges::find(accounts_, auth.user_id, &CloudAuth::user_id);
    if (same != accounts_.end()) {
        // Only an identical entry already at the back changes nothing; an identical one further
        // forward still moves to the back and becomes the latest.
        if (*same == auth && same + 1 == accounts_.end()) return false;
        accounts_.erase(same);
    } else if (accounts_.size() == most) {
        accounts_.erase(accounts_.begin());
    }
    accounts_.push_back(auth);
    return true;
}

bool AcceptedAccounts::refuse(std::string_view access_token) {
    return std::erase_if(accounts_, [&](const CloudAuth& auth) { return auth.access_token == access_token; }) > 0;
}

std::optional<CloudAuth> AcceptedAccounts::latest() const {
    if (accounts_.empty()) return std::nullopt;
    return accounts_.back();
}

}  // namespace vb
