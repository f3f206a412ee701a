#pragma once
// One call of a native command from the front end, and its answer.

#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "json/value.hpp"

namespace shell {

// Either a resolution with a JSON value or a rejection with one error text.
using Answer = std::expected<json::Value, std::string>;

// The bridge hands a command either a JSON object of arguments or a raw byte
// payload.
using RawPayload = std::vector<unsigned char>;
using Arguments = std::variant<json::Value, RawPayload>;

struct CommandCall {
    std::string name;
    Arguments arguments;
    // Answers the page; called exactly once per call.
    std::function<void(Answer)> respond;
};

}  // namespace shell
