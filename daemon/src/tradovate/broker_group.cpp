#include "tradovate/broker_group.hpp"

namespace vb {

std::string broker_group_key(std::string_view broker, bool demo) {
    const std::string name = broker.empty() ? "tradovate" : std::string(broker);
    if (demo && (name == "tradovate" || name == "ninjatrader")) return name + "-demo";
    return name;
}

const std::string& auth_broker(const Auth& auth) {
    return std::visit([](const auto& a) -> const std::string& { return a.broker; }, auth);
}

bool auth_demo(const Auth& auth) {
    if (const auto* password = std::get_if<PasswordAuth>(&auth)) return password->creds.demo;
    return std::get<OAuthAuth>(auth).demo;
}

std::string auth_group(const Auth& auth) { return broker_group_key(auth_broker(auth), auth_demo(auth)); }

bool is_tradovate_group(std::string_view group) { return group == "tradovate" || group == "tradovate-demo"; }

}  // namespace vb
