#pragma once
// Which broker group a session belongs to.

#include <string>
#include <string_view>

#include "state/session_records.hpp"

namespace vb {

// The broker text ("tradovate" when empty), with "-demo" added for a demo
// session of "tradovate" or "ninjatrader"; any other broker as given.
std::string broker_group_key(std::string_view broker, bool demo);

// Whether broker_group_key(broker, demo) is `group`, built without a string.
bool in_broker_group(std::string_view broker, bool demo, std::string_view group);

// The session's broker, demo flag and group.
const std::string& auth_broker(const Auth& auth);
bool auth_demo(const Auth& auth);
std::string auth_group(const Auth& auth);

// "tradovate" and "tradovate-demo": the groups whose sessions the service can
// observe and close at the broker.
bool is_tradovate_group(std::string_view group);

}  // namespace vb
