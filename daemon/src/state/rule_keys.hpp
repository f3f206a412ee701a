#pragma once
// One vocabulary for broker groups and for the rules behind a lock.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

// ASCII letters A-Z lowered; every other byte unchanged.
std::string lower_ascii(std::string_view text);

// Folds a broker-group name to its broker family: the demo and live groups of
// Tradovate and NinjaTrader become "tradovate" and "ninjatrader"; any other
// name comes back trimmed and lowered.
std::string normalize_group(std::string_view group);

bool same_group(std::string_view a, std::string_view b);

// The rule key named by a free-text lock or breach reason, or none.
std::optional<std::string> rule_key_for_reason(std::string_view reason);

// The map's keys, ascending in byte order, without duplicates.
template <class Map>
std::vector<std::string> sorted_keys(const Map& map) {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.emplace_back(entry.first);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace vb
