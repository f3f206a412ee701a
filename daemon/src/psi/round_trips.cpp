#include "psi/round_trips.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <string>

#include "clock/trading_clock.hpp"

namespace vb {
namespace {

struct Tranche {
    double price;
    std::int64_t qty;
};

// One contract's open trip while `build_round_trips` walks the fills.
struct ContractTripState {
    std::int64_t position = 0;
    int side = 0;
    std::deque<Tranche> open_tranches;
    std::string symbol;
    std::int64_t entry_epoch = 0;
    std::int64_t peak = 0;
    double entry_value = 0, entry_qty = 0;
    double exit_value = 0, exit_qty = 0;
    double pnl = 0;
};

// +qty for "Buy", -qty for "Sell"; 0 takes no part. The one quantity without
// a magnitude in range (the lowest 64-bit value) takes no part either: it
// would make the closing loop below never end.
std::int64_t signed_quantity(const Fill& fill) {
    if (fill.qty == std::numeric_limits<std::int64_t>::min()) return 0;
    if (fill.action == "Buy") return fill.qty;
    if (fill.action == "Sell") return -fill.qty;
    return 0;
}

int sign_of(std::int64_t q) { return q > 0 ? 1 : -1; }

std::int64_t magnitude(std::int64_t q) { return q < 0 ? -q : q; }

void open_trip(ContractTripState& s, const Fill& fill, std::int64_t q, std::int64_t time) {
    s = ContractTripState{};
    s.side = sign_of(q);
    s.symbol = fill.symbol ? *fill.symbol : std::to_string(fill.contract_id);
    s.entry_epoch = time;
}

RoundTrip close_trip(ContractTripState& s, std::int64_t time) {
    RoundTrip trip{
        .symbol = s.symbol,
        .side = s.side > 0 ? "long" : "short",
        .peak_qty = s.peak,
        .entry_price = s.entry_value / s.entry_qty,
        .exit_price = s.exit_value / s.exit_qty,
        .entry_epoch = s.entry_epoch,
        .exit_epoch = time,
        .pnl = s.pnl,
    };
    s.open_tranches.clear();
    s.side = 0;
    s.peak = 0;
    s.pnl = 0;
    return trip;
}

bool is_loss(const RoundTrip& trip) { return trip.pnl < 0; }

std::uint32_t longest_losing_run(const std::vector<RoundTrip>& trips) {
    std::uint32_t longest = 0, run = 0;
    for (const auto& t : trips) {
        run = is_loss(t) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

std::uint32_t quick_reentries(const std::vector<RoundTrip>& trips) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i + 1 < trips.size(); ++i) {
        if (is_loss(trips[i]) && trips[i + 1].entry_epoch - trips[i].exit_epoch < 61) ++count;
    }
    return count;
}

// Losses held on average more than one and a half times as long as wins.
bool losers_held_longer(const std::vector<RoundTrip>& trips) {
    double win_hold = 0, loss_hold = 0;
    std::size_t wins = 0, losses = 0;
    for (const auto& t : trips) {
        const auto hold = static_cast<double>(t.exit_epoch - t.entry_epoch);
        if (is_loss(t)) {
            loss_hold += hold;
            ++losses;
        } else {
            win_hold += hold;
            ++wins;
        }
    }
    if (wins == 0 || losses == 0) return false;
    return loss_hold / static_cast<double>(losses) > 1.5 * (win_hold / static_cast<double>(wins));
}

std::uint32_t oversized_trips(const std::vector<RoundTrip>& trips) {
    std::vector<std::int64_t> peaks;
    for (const auto& t : trips) peaks.push_back(t.peak_qty);
    std::sort(peaks.begin(), peaks.end());
    const std::int64_t median = peaks[peaks.size() / 2];
    if (median < 1) return 0;
    return static_cast<std::uint32_t>(std::count_if(peaks.begin(), peaks.end(), [&](std::int64_t p) {
        return static_cast<double>(p) > 1.5 * static_cast<double>(median);
    }));
}

// The most entries within 300 seconds of one another.
std::size_t largest_entry_burst(const std::vector<RoundTrip>& trips) {
    std::size_t largest = 0, k = 0;
    for (std::size_t j = 0; j < trips.size(); ++j) {
        while (trips[j].entry_epoch - trips[k].entry_epoch > 300) ++k;
        largest = std::max(largest, j - k + 1);
    }
    return largest;
}

}  // namespace

std::int64_t fill_time(const Fill& fill) { return parse_rfc3339(fill.timestamp).value_or(0); }

std::vector<RoundTrip> build_round_trips(const std::vector<Fill>& fills) {
    std::vector<std::pair<std::int64_t, const Fill*>> ordered;
    ordered.reserve(fills.size());
    for (const auto& f : fills) ordered.emplace_back(fill_time(f), &f);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::map<std::int64_t, ContractTripState> contracts;
    std::vector<RoundTrip> trips;
    for (const auto& [time, fill] : ordered) {
        std::int64_t q = signed_quantity(*fill);
        ContractTripState& s = contracts[fill->contract_id];
        const double price = fill->price;
        // Each pass either consumes q or takes a whole tranche, so this ends.
        while (q != 0) {
            if (s.position == 0) open_trip(s, *fill, q, time);
            if (sign_of(q) == s.side) {
                const std::int64_t size = magnitude(q);
                s.open_tranches.push_back({price, size});
                s.entry_value += static_cast<double>(size) * price;
                s.entry_qty += static_cast<double>(size);
                s.position += q;
                s.peak = std::max(s.peak, magnitude(s.position));
                q = 0;
            } else {
                Tranche& front = s.open_tranches.front();
                const std::int64_t m = std::min(front.qty, magnitude(q));
                s.pnl += s.side * (price - front.price) * static_cast<double>(m);
                s.exit_value += static_cast<double>(m) * price;
                s.exit_qty += static_cast<double>(m);
                front.qty -= m;
                if (front.qty == 0) s.open_tranches.pop_front();
                s.position -= s.side * m;
                q += s.side * m;
                if (s.position == 0) trips.push_back(close_trip(s, time));
            }
        }
    }
    return trips;
}

TripStats psi_score(const std::vector<Fill>& fills) {
    std::vector<RoundTrip> trips = build_round_trips(fills);
    if (trips.empty()) return TripStats{};
    std::stable_sort(trips.begin(), trips.end(),
                     [](const RoundTrip& a, const RoundTrip& b) { return a.entry_epoch < b.entry_epoch; });

    const int a = 6 * static_cast<int>(std::min<std::uint32_t>(longest_losing_run(trips), 5));
    const int b = 8 * static_cast<int>(std::min<std::uint32_t>(quick_reentries(trips), 3));
    const int c = losers_held_longer(trips) ? 15 : 0;
    const int d = 5 * static_cast<int>(std::min<std::uint32_t>(oversized_trips(trips), 3));
    const std::size_t burst = largest_entry_burst(trips);
    const int e = burst > 4 ? 4 * static_cast<int>(std::min<std::size_t>(burst - 4, 4)) : 0;

    TripStats stats;
    stats.psi = std::clamp(100.0 - a - b - c - d - e, 0.0, 100.0);
    stats.round_trips = static_cast<std::uint32_t>(trips.size());

    double win_sum = 0, loss_sum = 0;
    std::size_t wins = 0, losses = 0;
    for (const auto& t : trips) {
        if (is_loss(t)) {
            loss_sum += -t.pnl;
            ++losses;
        } else {
            win_sum += t.pnl;
            ++wins;
        }
    }
    stats.win_rate = static_cast<double>(wins) / static_cast<double>(trips.size());
    const double average_win = wins > 0 ? win_sum / static_cast<double>(wins) : 0;
    const double average_loss = losses > 0 ? loss_sum / static_cast<double>(losses) : 0;
    stats.risk_reward = average_loss > 0 ? average_win / average_loss : 0;
    for (auto it = trips.rbegin(); it != trips.rend() && is_loss(*it); ++it) ++stats.consecutive_losses;
    return stats;
}

}  // namespace vb
