#pragma once
// One pipe message: a 4-byte little-endian unsigned length, then that many
// bytes of UTF-8 JSON. Both sides accept lengths 1 to 1,048,576 only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ipc {

inline constexpr std::size_t length_prefix_size = 4;
inline constexpr std::uint64_t max_frame_length = 1'048'576;

using LengthPrefix = std::array<unsigned char, length_prefix_size>;

inline bool frame_length_valid(std::uint64_t length) { return length >= 1 && length <= max_frame_length; }

inline LengthPrefix encode_length(std::uint32_t length) {
    return {static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>((length >> 8) & 0xFF),
            static_cast<unsigned char>((length >> 16) & 0xFF), static_cast<unsigned char>((length >> 24) & 0xFF)};
}

inline std::uint32_t decode_length(const LengthPrefix& prefix) {
    return static_cast<std::uint32_t>(prefix[0]) | (static_cast<std::uint32_t>(prefix[1]) << 8) |
           (static_cast<std::uint32_t>(prefix[2]) << 16) | (static_cast<std::uint32_t>(prefix[3]) << 24);
}

// The whole frame of `payload`: its length prefix, then the payload. The
// caller has checked the length with frame_length_valid.
inline std::string encode_frame(std::string_view payload) {
    const LengthPrefix prefix = encode_length(static_cast<std::uint32_t>(payload.size()));
    std::string frame(prefix.begin(), prefix.end());
    frame.append(payload);
    return frame;
}

}  // namespace ipc
