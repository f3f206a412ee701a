#pragma once
// Reading the broker's generic answers, key by key.

#include <cstdint>
#include <expected>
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

// The figures of a cash balance answer. A missing or null result is 0 (an
// idle account's answer may carry null); one of another type (text, a
// boolean, an object, an array) or a number out of range fails the whole
// answer with "cash balance figure `{key}` is not a finite number", so that
// an unreadable loss never reads as no loss. The balance is `totalCashValue`
// when the answer has that key, else `cashBalance`, and 0 when it is not a
// finite number (`balance_read` false: the week's cash figures must not take
// it for a fall). The week's realized result is the broker's own
// `weekRealizedPnL` when that is a finite number, else none: the week is then
// told from the balance.
struct CashFigures {
    double realized = 0;  // `realizedPnL`
    double open = 0;      // `openPnL`
    double balance = 0;   // `totalCashValue` when present, else `cashBalance`
    bool balance_read = false;
    std::optional<double> week_realized;  // `weekRealizedPnL`
};
std::expected<CashFigures, std::string> read_cash_figures(const json::Value& answer);

// The size of a position: the magnitude of `netPos` when it is an integer
// that fits 32 bits unsigned, or a whole number of at most 4294967295;
// anything else is 0 (no position).
std::uint32_t position_size(const json::Value& position);

}  // namespace vb
