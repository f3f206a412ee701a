#pragma once
// The bytes one pipe connection has received and not yet taken as request
// frames. The buffer grows as bytes arrive, at most to twice what is held
// plus one read's room, so a frame that announces a large length costs
// nothing until its bytes come.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vb {

class FrameInbox {
public:
    // Room for the next read to fill; never empty.
    std::span<char> room();

    // Counts `size` bytes of the room as received.
    void received(std::size_t size);

    // The next complete frame's body, or nothing until all of its bytes are
    // here. The view holds until the next call. An announced length outside
    // 1 to 1,048,576 is the error "invalid frame length: N".
    std::expected<std::optional<std::string_view>, std::string> take_frame();

    // Bytes of an unfinished frame are held: the length and some of the body.
    bool inside_body() const;
    // Some bytes of an unfinished frame are held.
    bool holds_bytes() const { return end_ > start_; }

    // What the buffer has allocated, for tests of its growth.
    std::size_t capacity() const { return buffer_.size(); }

    static constexpr std::size_t read_room = 4096;

private:
    // The announced body length of the frame at `start_`, once its prefix is here.
    std::optional<std::size_t> body_length() const;

    std::string buffer_;
    std::size_t start_ = 0;  // first byte not yet taken
    std::size_t end_ = 0;    // one past the last byte received
};

}  // namespace vb
