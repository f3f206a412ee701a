#pragma once

#include <expected>
#include <string>

#include "value.hpp"

namespace json {

// A reader failure: the display text, and where in the text it happened when
// the value was read from text.
struct Error {
    std::string message;
    Position position;

    // "message" or "message at line L column C".
    std::string text() const;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace json
