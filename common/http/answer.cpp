#include "http/answer.hpp"

#include <algorithm>

namespace http {
namespace {

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_blank(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string body_limit_text(std::size_t limit) {
    return "the answer's body is larger than " + std::to_string(limit) + " bytes";
}

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ascii_nocase(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

namespace detail {

std::string header_limit_text() {
    return "the answer's headers are larger than " + std::to_string(header_limit) + " bytes";
}

void add_header_line(Headers& headers, std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers.emplace_back(std::string(trim_blank(line.substr(0, colon))), std::string(trim_blank(line.substr(colon + 1))));
}

std::optional<std::string> BodyIntake::take(std::string_view piece) {
    if (piece.size() > request_.body_limit - taken_) return body_limit_text(request_.body_limit);
    taken_ += piece.size();
    if (request_.body_sink) return request_.body_sink(piece);
    // Grown by doubling, but never past the limit: a body near the limit
    // does not hold twice its size.
    std::string& body = response_.body;
    if (body.size() + piece.size() > body.capacity()) {
        body.reserve(std::min(request_.body_limit, std::max(body.size() + piece.size(), 2 * body.capacity())));
    }
    body.append(piece);
    return std::nullopt;
}

}  // namespace detail
}  // namespace http
