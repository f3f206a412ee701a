#include <gtest/gtest.h>

#include "ipc/frame.hpp"

namespace {

TEST(IpcFrame, LengthLimits) {
    struct Case {
        std::uint64_t length;
        bool valid;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{1'048'576, true}, Case{1'048'577, false},
                         Case{0xFFFFFFFF, false}}) {
        EXPECT_EQ(ipc::frame_length_valid(c.length), c.valid) << c.length;
    }
}

TEST(IpcFrame, LengthIsFourBytesLittleEndian) {
    using Prefix = ipc::LengthPrefix;
    struct Case {
        std::uint32_t length;
        Prefix bytes;
    };
    for (const Case& c : {Case{15, {0x0F, 0, 0, 0}}, Case{0x100000, {0, 0, 0x10, 0}},
                          Case{0x01020304, {4, 3, 2, 1}}, Case{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}}) {
        EXPECT_EQ(ipc::encode_length(c.length), c.bytes) << c.length;
        EXPECT_EQ(ipc::decode_length(c.bytes), c.length) << c.length;
    }
}

TEST(IpcFrame, FrameIsPrefixThenPayload) {
    EXPECT_EQ(ipc::encode_frame(R"({"type":"ping"})"), std::string("\x0F\0\0\0", 4) + R"({"type":"ping"})");
}

}  // namespace
