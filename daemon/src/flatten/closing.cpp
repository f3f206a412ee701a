/*
 * Reads a session's positions and working orders from the broker's REST service and condenses them
 * into one verdict. The list functions hand errors up as text, and the two verdict functions write
 * them as findings under the session's label. A consented close works through positions first and
 * orders second, then ends in the same look the observer takes. Flat is therefore answered only
 * after a fresh read, not because a close request succeeded.
 */
#include "flatten/closing.hpp"

#include <chrono>
#include <thread>

#include <fmt/core.h>

#include "json/reader.hpp"

namespace vb {
namespace {

// Two passes that both find positions sleep 4 s in all, and the requests add to that. The gates in
// flat_gates.cpp wait 8 s for a session's whole answer, so raising either constant uses up that
// time.
constexpr int closing_passes = 2;
constexpr std::chrono::seconds settle_time{2};

// A request whose answer must be 2xx; the body of an error answer is not read.
BrokerResult<http::Response> send_checked(const BrokerAccess& broker, const http::Request& request) {
    const auto answer = broker.client.send(request);
    if (!answer) return std::unexpected(fmt::format("{} {}: {}", request.method, request.url, answer.error()));
    if (!is_success(answer->status)) {
        return std::unexpected(fmt::format("{} {} -> {}", request.method, request.url, http::status_text(answer->status)));
    }
    return *answer;
}

BrokerResult<json::Value> get_list(const BrokerAccess& broker, const std::string& url) {
    const auto answer = send_checked(broker, broker_get_request(url, broker.token));
    if (!answer) return std::unexpected(answer.error());
    auto value = json::parse(answer->body);
    if (!value) return std::unexpected(fmt::format("GET {} decode: {}", url, value.error().text()));
    return std::move(*value);
}

// Only the status decides: the body of a 2xx answer is dropped. Success here means the request was
// taken, not that the position or order is gone, which is why the caller reads the exposure again.
BrokerResult<void> post_order_action(const BrokerAccess& broker, const std::string& path, json::Value body) {
    const auto answer = send_checked(broker, broker_post_request(broker.rest_base + path, broker.token, body));
    if (!answer) return std::unexpected(answer.error());
    return {};
}

constexpr std::string_view flatten_failed = "flatten_failed";

}  // namespace

BrokerResult<std::vector<OpenPosition>> list_positions(const BrokerAccess& broker, const std::vector<std::int64_t>& account_ids) {
    const auto list = get_list(broker, broker.rest_base + "/position/list");
    if (!list) return std::unexpected(list.error());
    std::vector<OpenPosition> positions;
    if (!list->is_array()) return positions;
    for (const auto& element : list->as_array()) {
        // The request names no account, so the narrowing to `account_ids` is left to the reader;
        // an element it returns nothing for is left out.
        if (auto position = read_position_fields(element, account_ids)) positions.push_back(*position);
    }
    return positions;
}

BrokerResult<std::vector<std::int64_t>> list_working_orders(const BrokerAccess& broker, std::int64_t account_id) {
    const auto list = get_list(broker, fmt::format("{}/order/list?accountId={}", broker.rest_base, account_id));
    if (!list) return std::unexpected(list.error());
    std::vector<std::int64_t> orders;
    if (!list->is_array()) return orders;
    for (const auto& element : list->as_array()) {
        if (auto id = read_order_fields(element, account_id)) orders.push_back(*id);
    }
    return orders;
}

// Positions are listed once for all accounts, orders account by account. The first read that fails
// ends the look as unreadable, even when open positions were already listed, so `open` and `flat`
// both rest on a complete read.
Exposure observe_exposure(const std::string& label, const BrokerAccess& broker, const std::vector<std::int64_t>& account_ids,
                          FindingRows& findings) {
    const auto positions = list_positions(broker, account_ids);
    if (!positions) {
        findings.write(flatten_failed, label, fmt::format("{}: cannot observe positions: {}", label, positions.error()));
        return Exposure::unreadable;
    }
    std::size_t working = 0;
    for (const std::int64_t account : account_ids) {
        const auto orders = list_working_orders(broker, account);
        if (!orders) {
            findings.write(flatten_failed, label, fmt::format("{}: cannot observe account {} orders: {}", label, account, orders.error()));
            return Exposure::unreadable;
        }
        working += orders->size();
    }
    // Both must be empty, since a working order can still fill and open a position. With no
    // position and one working order the answer is open, and the event text counts 0 positions, 0
    // contracts and 1 order.
    if (positions->empty() && working == 0) {
        findings.clear(flatten_failed, label);
        return Exposure::flat;
    }
    // Contracts are summed over accounts: positions of 3 and 2 read as "2 position(s), 5
    // contract(s)".
    std::uint64_t contracts = 0;
    for (const auto& p : *positions) contracts += p.quantity;
    const std::string exposure = fmt::format("{} position(s), {} contract(s)", positions->size(), contracts);
    findings.write(flatten_failed, label, fmt::format("{}: observer-only mode found {} and {} working order(s); Velbrook did not modify broker state",
                               label, exposure, working));
    return Exposure::open;
}

Exposure consented_close(const std::string& label, const BrokerAccess& broker, const std::vector<std::int64_t>& account_ids,
                         FindingRows& findings) {
    // The first pass asks for every listed position to be closed; the second lists again and asks
    // only for what is left. What remains after the second pass is not checked here but by the
    // final look.
    for (int pass = 1; pass <= closing_passes; ++pass) {
        const auto positions = list_positions(broker, account_ids);
        if (!positions) {
            findings.write(flatten_failed, label, fmt::format("{}: cannot list positions before consented close: {}", label, positions.error()));
            return Exposure::unreadable;
        }
        // Nothing left to close: go straight to the orders without another wait.
        if (positions->empty()) break;
        for (const auto& p : *positions) {
            const json::Value body(json::Object{{"accountId", {}, p.account_id}, {"admin", {}, false}, {"contractId", {}, p.contract_id}});
            // A failed close is written down but does not stop the loop, so the other positions
            // still get their request, and the next pass tries this one again if it is still
            // listed.
            const auto closed = post_order_action(broker, "/order/liquidateposition", body);
            if (!closed) {
                findings.write(flatten_failed, label, fmt::format("{}: account {} contract {} close failed: {}", label, p.account_id, p.contract_id, closed.error()));
            }
        }
        // Gives the broker time to work off the closes before positions are listed again; without
        // it the next listing could still show positions that are just being closed. The wait
        // after the last pass does the same for the final look.
        std::this_thread::sleep_for(settle_time);
    }
    for (const std::int64_t account : account_ids) {
        const auto orders = list_working_orders(broker, account);
        if (!orders) {
            findings.write(flatten_failed, label, fmt::format("{}: cannot list working orders: {}", label, orders.error()));
            return Exposure::unreadable;
        }
        for (const std::int64_t order : *orders) {
            // Orders get one attempt each. Unlike a failed close, a failed cancel ends the call at
            // once, leaving the orders after it untouched and skipping the final look.
            const auto cancelled = post_order_action(broker, "/order/cancelorder", json::Value(json::Object{{"orderId", {}, order}}));
            if (!cancelled) {
                // The order is known to be working: the exposure was read.
                findings.write(flatten_failed, label, fmt::format("{}: order {} cancel failed: {}", label, order, cancelled.error()));
                return Exposure::open;
            }
        }
    }
    // The verdict comes from a new read because an order may have filled before its cancel
    // arrived, and a close may have failed in both passes.
    return observe_exposure(label, broker, account_ids, findings);
}

}  // namespace vb
