#pragma once
// How every transport takes in an answer: header lines into `Response`, the
// body into the response or the request's sink, both within their limits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.hpp"

namespace http::detail {

// "the answer's headers are larger than 262144 bytes".
std::string header_limit_text();

// Adds a "Name: value" line (line ends and blanks around both trimmed) to
// the headers; a line without a colon adds nothing.
void add_header_line(Headers& headers, std::string_view line);

// Takes the body piece by piece into the response or the request's sink.
class BodyIntake {
public:
    BodyIntake(const Request& request, Response& response) : request_(request), response_(response) {}

    // The failure text that ends the transfer: the body limit passed, or the
    // sink's own error.
    std::optional<std::string> take(std::string_view piece);

private:
    const Request& request_;
    Response& response_;
    std::size_t taken_ = 0;
};

}  // namespace http::detail
