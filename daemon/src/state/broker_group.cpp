#include "state/broker_group.hpp"

namespace vb {

namespace {

constexpr std::string_view demo_suffix = "-demo";

std::string_view broker_name(std::string_view broker) { return broker.empty() ? "tradovate" : broker; }

bool has_demo_group(std::string_view name) { return name == "tradovate" || name == "ninjatrader"; }

}  // namespace

std::string broker_group_key(std::string_view broker, bool demo) {
    const std::string_view name = broker_name(broker);
    if (demo && has_demo_group(name)) return std::string(name) + std::string(demo_suffix);
    return std::string(name);
}

bool in_broker_group(std::string_view broker, bool demo, std::string_view group) {
    const std::string_view name = broker_name(broker);
    if (!demo || !has_demo_group(name)) return group == name;
    return group.size() == name.size() + demo_suffix.size() && group.starts_with(name) && group.ends_with(demo_suffix);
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
