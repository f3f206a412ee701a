#include "text/unicode.hpp"
#include "state/cloud_lock.hpp"

#include <algorithm>

#include "state/rule_keys.hpp"

namespace vb {
namespace {

constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_override_groups = 64;
constexpr std::size_t max_override_values = 32;

bool is_product_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_group_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void insert_sorted_unique(std::vector<std::string>& list, std::string key) {
    auto at = std::lower_bound(list.begin(), list.end(), key);
    if (at == list.end() || *at != key) list.insert(at, std::move(key));
}

// The rule key an override value stands for: a time window or a cooldown
// both release the schedule lock.
std::optional<std::string> override_key(std::string_view value) {
    const std::string_view trimmed = text::trim_unicode(value);
    if (trimmed.empty() || trimmed.size() > max_name_bytes) return std::nullopt;
    const std::string lowered = lower_ascii(trimmed);
    if (lowered == "time_window") return "schedule";
    auto key = rule_key_for_reason(lowered);
    if (key && *key == "cooldown") return "schedule";
    return key;
}

}  // namespace

json::Result<CloudLock> read_cloud_lock_answer(std::string_view body) {
    return read_wrapped<Envelope<CloudLock>>(body);
}

std::optional<std::string> version_leap(const CloudLock& lock, std::int64_t last_seen) {
    // Nothing seen yet: any first version is taken, however large (a cloud
    // may count in milliseconds since 1970).
    if (last_seen <= 0) return std::nullopt;
    const std::int64_t base = last_seen;
    std::vector<std::int64_t> versions{lock.version};
    for (const auto& group : lock.groupLocks) versions.push_back(group.version);
    if (lock.adminUnlock) versions.push_back(lock.adminUnlock->version);
    for (const std::int64_t version : versions) {
        if (version > base && version - base >= version_leap_limit) {
            return "lock document version " + std::to_string(version) + " is " + std::to_string(version_leap_limit) +
                   " or more ahead of the last seen version " + std::to_string(base);
        }
    }
    return std::nullopt;
}

std::vector<std::string> active_access_products(const CloudLock& lock, UnixSeconds now) {
    std::vector<std::string> products;
    for (const auto& access : lock.accessLocks) {
        const auto until = parse_rfc3339(access.until);
        if (!until || *until <= now) continue;
        std::string product = lower_ascii(text::trim_unicode(access.product));
        if (product.empty() || product.size() > max_name_bytes) continue;
        if (!std::all_of(product.begin(), product.end(), is_product_char)) continue;
        products.push_back(std::move(product));
    }
    std::sort(products.begin(), products.end());
    products.erase(std::unique(products.begin(), products.end()), products.end());
    return products;
}

bool lock_reason_matches(const CloudGroupLock& lock, std::string_view group, std::string_view reason,
                         UnixSeconds relay_release_at) {
    if (!same_group(lock.group, group) || !lock.locked) return false;
    const auto cloud_key = lock.reason ? rule_key_for_reason(*lock.reason) : std::nullopt;
    if (cloud_key != rule_key_for_reason(reason)) return false;
    if (!lock.until) return true;
    const auto until = parse_rfc3339(*lock.until);
    return until && *until >= relay_release_at;
}

OverrideBreachKeys parse_override_breach_keys(const std::map<std::string, std::vector<std::string>>& raw) {
    OverrideBreachKeys result;
    std::size_t groups_seen = 0;
    for (const auto& [raw_name, values] : raw) {
        if (groups_seen++ == max_override_groups) break;
        const std::string_view name = text::trim_unicode(raw_name);
        if (name.empty()) continue;
        std::string group;
        if (name == "*") {
            group = "*";
        } else {
            if (name.size() > max_name_bytes || !std::all_of(name.begin(), name.end(), is_group_name_char)) continue;
            group = normalize_group(name);
        }
        auto& keys = result[group];
        const std::size_t taken = std::min(values.size(), max_override_values);
        for (std::size_t i = 0; i < taken; ++i) {
            if (auto key = override_key(values[i])) insert_sorted_unique(keys, std::move(*key));
        }
    }
    std::erase_if(result, [](const auto& entry) { return entry.second.empty(); });
    return result;
}

json::Value build_lock_relay_body(std::int64_t duration_minutes, std::string_view reason, std::string_view device_id,
                                  std::optional<std::string_view> group, std::optional<std::int64_t> observed_version) {
    json::Value body{json::Object{}};
    body.set("durationMinutes", std::max<std::int64_t>(duration_minutes, 1));
    body.set("reason", reason);
    body.set("sourceDevice", device_id);
    if (group) {
        body.set("group", normalize_group(*group));
        body.set("observedVersion", observed_version && *observed_version > 0 ? *observed_version : std::int64_t{0});
    }
    return body;
}

}  // namespace vb
