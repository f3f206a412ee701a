#include "state/feed_helpers.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vb {
namespace {

// A JSON integer here: no fraction or exponent, within the signed 64-bit range.
std::optional<std::int64_t> integer_member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    if (v == nullptr || !v->is_int()) return std::nullopt;
    return v->as_int();
}

// The size of a whole net position between 1 and the unsigned 32-bit maximum.
std::optional<std::uint32_t> position_size(const json::Value* net) {
    if (net == nullptr) return std::nullopt;
    constexpr std::uint64_t largest = 4'294'967'295;
    if (net->is_int()) {
        const std::int64_t n = net->as_int();
        const std::uint64_t size = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        if (size < 1 || size > largest) return std::nullopt;
        return static_cast<std::uint32_t>(size);
    }
    if (net->is_float()) {
        const double d = net->as_float();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        const double size = std::fabs(d);
        if (size < 1 || size > static_cast<double>(largest)) return std::nullopt;
        return static_cast<std::uint32_t>(size);
    }
    return std::nullopt;
}

}  // namespace

void set_connection_health(FeedMap& feeds, const std::string& key, bool degraded, bool reauthorization_required) {
    feeds.change(key, [&](FeedEntry& entry) {
        entry.degraded = degraded;
        if (!degraded) {
            entry.reauthorization_required = false;
            entry.health_message.reset();
            return;
        }
        entry.reauthorization_required = reauthorization_required;
        entry.health_message = reauthorization_required ? "Broker authorization expired. Reconnect to restore protection."
                                                        : "Broker monitoring is degraded. Live protection cannot be confirmed.";
    });
}

std::optional<std::int64_t> read_order_fields(const json::Value& order, std::int64_t account_id) {
    static constexpr std::array<std::string_view, 5> working{"New", "Working", "Accepted", "Suspended", "PendingNew"};
    if (integer_member(order, "accountId") != account_id) return std::nullopt;
    const json::Value* status = order.find("ordStatus");
    if (status == nullptr || !status->is_string()) return std::nullopt;
    if (std::find(working.begin(), working.end(), status->as_string()) == working.end()) return std::nullopt;
    return integer_member(order, "id");
}

std::optional<PositionFields> read_position_fields(const json::Value& position,
                                                   const std::vector<std::int64_t>& account_ids) {
    const auto account = integer_member(position, "accountId");
    if (!account || std::find(account_ids.begin(), account_ids.end(), *account) == account_ids.end()) return std::nullopt;
    const auto size = position_size(position.find("netPos"));
    if (!size) return std::nullopt;
    const auto contract = integer_member(position, "contractId");
    if (!contract) return std::nullopt;
    return PositionFields{*account, *contract, *size};
}

}  // namespace vb
