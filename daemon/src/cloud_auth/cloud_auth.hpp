#pragma once
// The cloud account the service works for, as the app last told it; the
// sign-in slot keeps it in memory only (the accounts the cloud accepted are
// kept apart, in accepted_accounts_file).

#include <optional>
#include <string>
#include <string_view>

namespace vb {

struct CloudAuth {
    std::string api_base_url;
    std::string access_token;
    std::string user_id;  // the access token's subject
    std::optional<std::string> protection_api_base_url;
    // The device id the sign-in names: carried, and kept as the
    // installation's once the cloud accepts the sign-in, only while the
    // app's id is not kept yet.
    std::string device_id;

    bool operator==(const CloudAuth&) const = default;
};

// Whether the service may send the user's cloud token to this base URL: an
// https URL on one of the product's own cloud origins (test builds also
// take loopback origins). Anything a local process could point elsewhere
// would otherwise receive the token and could answer for the cloud.
bool cloud_base_allowed(std::string_view base_url);

}  // namespace vb
