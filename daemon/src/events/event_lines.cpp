#include "events/event_lines.hpp"

#include "state/cloud_documents.hpp"
#include "text/unicode.hpp"

namespace vb {

EventLineSplitter::EventLineSplitter(std::size_t max_line) : max_line_(max_line) {}

EventLineSplitter::Split EventLineSplitter::push(std::string_view chunk) {
    Split split;
    unfinished_ += text::lossy_utf8(chunk);
    std::size_t start = 0;
    for (std::size_t feed = unfinished_.find('\n'); feed != std::string::npos; feed = unfinished_.find('\n', start)) {
        split.lines.push_back(unfinished_.substr(start, feed + 1 - start));
        start = feed + 1;
    }
    unfinished_.erase(0, start);
    split.overflow = unfinished_.size() > max_line_;
    return split;
}

std::optional<std::string> event_kind(std::string_view line) {
    // Trailing white space cannot reach into the prefix, so the prefix test
    // comes first and the rest is trimmed on both sides.
    constexpr std::string_view prefix = "data:";
    if (!line.starts_with(prefix)) return std::nullopt;
    const std::string_view payload = text::trim_unicode(line.substr(prefix.size()));
    if (payload.empty()) return std::nullopt;
    auto event = read_event(payload);
    if (!event) return std::nullopt;
    return std::move(event->kind);
}

}  // namespace vb
