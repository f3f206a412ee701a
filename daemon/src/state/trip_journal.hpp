#pragma once
// Each broker session's closed round trips, as reported to the cloud.

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace vb {

struct RoundTrip {
    std::string symbol;
    std::string side;  // "long" or "short"
    std::int64_t peak_qty = 0;
    double entry_price = 0;
    double exit_price = 0;
    std::int64_t entry_epoch = 0;
    std::int64_t exit_epoch = 0;
    double pnl = 0;

    bool operator==(const RoundTrip&) const = default;
};

struct TripJournal {
    std::string login;
    bool demo = false;
    std::uint32_t fill_count = 0;
    std::vector<RoundTrip> trips;
};

// The upload's form: an array value whose objects come out in key order.
json::Value trip_journal_value(const std::vector<TripJournal>& journal);

// Compact text, members in declaration order: what the last upload is
// compared with.
std::string trip_journal_text(const std::vector<TripJournal>& journal);

}  // namespace vb

template <>
struct json::Record<vb::RoundTrip> {
    using R = vb::RoundTrip;
    static constexpr std::string_view name = "RoundTrip";
    static constexpr auto members = std::tuple{
        json::required("symbol", &R::symbol),
        json::required("side", &R::side),
        json::required("peak_qty", &R::peak_qty),
        json::required("entry_price", &R::entry_price),
        json::required("exit_price", &R::exit_price),
        json::required("entry_epoch", &R::entry_epoch),
        json::required("exit_epoch", &R::exit_epoch),
        json::required("pnl", &R::pnl),
    };
};

template <>
struct json::Record<vb::TripJournal> {
    using R = vb::TripJournal;
    static constexpr std::string_view name = "TripJournal";
    static constexpr auto members = std::tuple{
        json::required("login", &R::login),
        json::required("demo", &R::demo),
        json::required("fill_count", &R::fill_count),
        json::required("trips", &R::trips),
    };
};
