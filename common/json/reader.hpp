#pragma once
// Strict JSON text reader: RFC 8259 only, nesting limited to 128 levels,
// integers kept apart from floats, object members kept in order with
// duplicates, and only white space allowed after the value.

#include <string_view>

#include "error.hpp"
#include "value.hpp"

namespace json {

inline constexpr int max_depth = 128;

Result<Value> parse(std::string_view text);

}  // namespace json
