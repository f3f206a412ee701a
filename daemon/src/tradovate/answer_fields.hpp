#pragma once
// Reading the broker's generic answers, key by key.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace vb {

// An integer that fits a signed 64-bit value (no fraction, not above range).
std::optional<std::int64_t> json_i64(const json::Value* v);

// One element of the account list.
struct BrokerAccount {
    std::int64_t id = 0;
    std::string name;  // `name` when text, else the id in decimal

    bool operator==(const BrokerAccount&) const = default;
};

// The readable accounts of an account list, in order; an element without a
// usable `id` is skipped, and a value that is not an array gives none.
std::vector<BrokerAccount> read_account_list(const json::Value& list);

// The figures of a cash balance answer.
struct CashFigures {
    double realized = 0;  // `realizedPnL`, any number, else 0
    double open = 0;      // `openPnL`, any number, else 0
    double balance = 0;   // `totalCashValue` when present (0 unless a number), else `cashBalance`
};
CashFigures read_cash_figures(const json::Value& answer);

// The size of a position: the magnitude of `netPos` when it is an integer
// that fits 32 bits unsigned, or a whole number of at most 4294967295;
// anything else is 0 (no position).
std::uint32_t position_size(const json::Value& position);

}  // namespace vb
