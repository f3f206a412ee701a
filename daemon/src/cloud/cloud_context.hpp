#pragma once
// What the service's cloud calls need of the signed-in account, copied out of
// the cloud-authorisation slot so that no lock is held while a request is
// under way. None while signed out: every cloud task then skips its work.

#include <optional>
#include <string>
#include <string_view>

#include "cloud_auth/cloud_auth.hpp"
#include "context/daemon_context.hpp"

namespace vb {

struct CloudContext {
    std::string base;  // every trailing "/" removed
    std::string jwt;
    std::string user_id;  // the access token's subject
};

// What a lock cycle works with: the protection base, the token, the device
// id its heartbeat and relays carry, the user id (the token's subject) and,
// while the installation has no app id kept, the id the sign-in names, to be
// kept once the cloud accepts the sign-in.
struct CloudSignIn {
    std::string base;
    std::string jwt;
    std::string device_id;
    std::optional<std::string> user_id;
    std::optional<std::string> device_id_to_keep;
};

// The base with every trailing "/" removed; nothing else changes.
std::string trim_base_url(std::string_view base);

// The protection API's base when given and not empty, else the account
// API's; trimmed.
std::string protection_base(const CloudAuth& auth);

// The protection base: lock, heartbeat, journal, rules and events.
std::optional<CloudContext> protection_cloud_context(const DaemonContext& context);

// The account base: the device-connection record.
std::optional<CloudContext> cloud_context(const DaemonContext& context);

// While signed in: the sign-in the cloud last accepted, until a newer one has
// worked; else the current one, unless the cloud has refused it. None while
// signed out or refused.
std::optional<CloudAuth> cloud_auth_in_force(const DaemonContext& context);

// What the lock tasks work with: the sign-in in force.
std::optional<CloudSignIn> cloud_sign_in(const DaemonContext& context);

// What a lock cycle for `auth` works with: the app's kept id, else the id
// the sign-in names when it is one that may be kept, else the service's own
// identity.
CloudSignIn cloud_sign_in_for(const CloudAuth& auth, const DaemonContext& context);

// The signed-in user of the cloud authorisation, or none while signed out
// (an empty user id is a user id). Never waits.
std::optional<std::string> current_cloud_user_id(const DaemonContext& context);

}  // namespace vb
