#include "cloud/cloud_context.hpp"

#include "state/device_identity.hpp"

namespace vb {
namespace {

enum class Api { protection, account };

std::optional<CloudContext> read_context(const DaemonContext& context, Api api) {
    const auto held = context.cloud_auth->snapshot();
    const std::optional<CloudAuth>& auth = *held;
    if (!auth) return std::nullopt;
    std::string base = api == Api::protection ? protection_base(*auth) : trim_base_url(auth->api_base_url);
    return CloudContext{std::move(base), auth->access_token, auth->user_id};
}

}  // namespace

std::string trim_base_url(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base);
}

std::string protection_base(const CloudAuth& auth) {
    const auto& protection = auth.protection_api_base_url;
    return trim_base_url(protection && !protection->empty() ? *protection : auth.api_base_url);
}

std::optional<CloudContext> protection_cloud_context(const DaemonContext& context) {
    return read_context(context, Api::protection);
}

std::optional<CloudContext> cloud_context(const DaemonContext& context) {
    return read_context(context, Api::account);
}

std::optional<CloudAuth> cloud_auth_in_force(const DaemonContext& context) {
    const auto held = context.cloud_auth->snapshot();
    const std::optional<CloudAuth>& auth = *held;
    if (!auth) return std::nullopt;
    const CloudCycleCalls& cycles = *context.cloud_cycles;
    if (auto accepted = cycles.in_force()) return accepted;
    if (cycles.was_refused(auth->access_token)) return std::nullopt;
    return *auth;
}

std::optional<CloudSignIn> cloud_sign_in(const DaemonContext& context) {
    const auto auth = cloud_auth_in_force(context);
    if (!auth) return std::nullopt;
    return cloud_sign_in_for(*auth, context);
}

CloudSignIn cloud_sign_in_for(const CloudAuth& auth, const DaemonContext& context) {
    CloudSignIn sign_in{protection_base(auth), auth.access_token, context.device->id(), auth.user_id, std::nullopt};
    if (!context.device->named_by_app() && valid_app_device_id(auth.device_id)) {
        sign_in.device_id = auth.device_id;
        sign_in.device_id_to_keep = auth.device_id;
    }
    return sign_in;
}

std::optional<std::string> current_cloud_user_id(const DaemonContext& context) {
    const auto auth = context.cloud_auth->snapshot();
    return *auth ? std::optional<std::string>((*auth)->user_id) : std::nullopt;
}

}  // namespace vb
