#include "ipc/frame_inbox.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "ipc/frame.hpp"

namespace vb {
namespace {

// A buffer this large is given back once it is empty, so an idle connection
// holds little after one large frame.
constexpr std::size_t kept_capacity = 64 * 1024;

}  // namespace

std::optional<std::size_t> FrameInbox::body_length() const {
    if (end_ - start_ < ipc::length_prefix_size) return std::nullopt;
    ipc::LengthPrefix prefix{};
    std::memcpy(prefix.data(), buffer_.data() + start_, prefix.size());
    return ipc::decode_length(prefix);
}

std::span<char> FrameInbox::room() {
    if (start_ == end_) {
        start_ = end_ = 0;
        if (buffer_.size() > kept_capacity) buffer_ = std::string{};
    }
    const std::size_t held = end_ - start_;
    std::size_t wanted = read_room;
    if (const auto length = body_length(); length && ipc::frame_length_valid(*length)) {
        // Up to the frame's end, but never more than is held already.
        const std::size_t missing = ipc::length_prefix_size + *length - held;
        wanted = std::max(read_room, std::min(missing, held));
    }
    if (buffer_.size() - end_ < wanted) {
        // The unfinished frame moves to the front before the buffer grows.
        std::memmove(buffer_.data(), buffer_.data() + start_, held);
        start_ = 0;
        end_ = held;
        if (buffer_.size() < held + wanted) buffer_.resize(held + wanted);
    }
    return {buffer_.data() + end_, buffer_.size() - end_};
}

void FrameInbox::received(std::size_t size) { end_ += size; }

std::expected<std::optional<std::string_view>, std::string> FrameInbox::take_frame() {
    const auto length = body_length();
    if (!length) return std::nullopt;
    if (!ipc::frame_length_valid(*length)) return std::unexpected(fmt::format("invalid frame length: {}", *length));
    if (end_ - start_ < ipc::length_prefix_size + *length) return std::nullopt;
    const std::string_view body(buffer_.data() + start_ + ipc::length_prefix_size, *length);
    start_ += ipc::length_prefix_size + *length;
    return body;
}

bool FrameInbox::inside_body() const { return end_ - start_ >= ipc::length_prefix_size; }

}  // namespace vb
