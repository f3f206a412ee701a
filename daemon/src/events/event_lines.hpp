#pragma once
// The body of the cloud's event stream, read as it arrives: complete lines
// out of each chunk, and the event kind of each "data:" line. Every data
// line is a whole event by itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

class EventLineSplitter {
public:
    // A line may grow to `max_line` bytes before its line feed.
    explicit EventLineSplitter(std::size_t max_line);

    struct Split {
        std::vector<std::string> lines;  // each with its line feed
        bool overflow = false;           // the unfinished line outgrew the limit
    };

    // Decodes the chunk by itself as UTF-8 (each ill-formed part becoming
    // U+FFFD), appends it to the unfinished line and takes out every line
    // that is now complete.
    Split push(std::string_view chunk);

private:
    std::size_t max_line_;
    std::string unfinished_;
};

// The `kind` of the event a line carries ("" when it names none); none for a
// line that is not a "data:" line, has nothing after the prefix, or does not
// read as an event.
std::optional<std::string> event_kind(std::string_view line);

}  // namespace vb
