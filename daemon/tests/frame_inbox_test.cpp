/*
 * Checks the buffer that turns a stream of socket reads into length-prefixed frames. The tests
 * follow the calls a reader makes: ask for room, copy bytes in, report how many came, then take
 * frames until none is complete. They cover splitting at different places, refusal of bad lengths,
 * how far the buffer grows, and what the inbox says about bytes left when the stream ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/frame.hpp"
#include "ipc/frame_inbox.hpp"

namespace vb {
namespace {

// Delivers `bytes` in reads of at most `chunk` bytes (and at most the room
// offered); collects the frames taken after each read.
struct Delivery {
    std::vector<std::string> frames;
    std::string error;
    std::size_t largest_capacity = 0;
};

// Stops at the first error, since nothing after a bad length can be framed. The inbox belongs to
// the caller, so a later call goes on where the last one left off.
Delivery deliver(FrameInbox& inbox, std::string_view bytes, std::size_t chunk) {
    Delivery out;
    while (!bytes.empty() && out.error.empty()) {
        // Asked for again on every pass, because the room changes as bytes arrive and frames are
        // taken.
        const std::span<char> room = inbox.room();
        const std::size_t size = std::min({chunk, room.size(), bytes.size()});
        std::memcpy(room.data(), bytes.data(), size);
        inbox.received(size);
        bytes.remove_prefix(size);
        out.largest_capacity = std::max(out.largest_capacity, inbox.capacity());
        // One read can complete several frames, so they are taken until the inbox has no whole
        // frame left or reports an error.
        for (;;) {
            auto frame = inbox.take_frame();
            if (!frame) {
                out.error = frame.error();
                break;
            }
            if (!*frame) break;
            // Copied into a string of its own, so the collected frames do not depend on the
            // inbox's buffer when the next read comes.
            out.frames.emplace_back(**frame);
        }
    }
    return out;
}

// A length prefix without its body, for announcing bytes that have not come.
std::string length_only(std::uint32_t length) {
    const ipc::LengthPrefix prefix = ipc::encode_length(length);
    return std::string(prefix.begin(), prefix.end());
}

TEST(FrameInbox, FramesComeWholeAndInOrderHoweverTheBytesArrive) {
    const std::string stream = ipc::encode_frame(R"({"type":"ping"})") + ipc::encode_frame(std::string(10'000, 'x')) +
                               ipc::encode_frame("{}");
    // With one byte a read even the length prefix arrives in pieces; with the largest chunk a
    // single read may hold several frames, as far as the room offered allows.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
        FrameInbox inbox;
        const Delivery got = deliver(inbox, stream, chunk);
        EXPECT_EQ(got.error, "") << chunk;
        ASSERT_EQ(got.frames.size(), 3u) << chunk;
        EXPECT_EQ(got.frames[0], R"({"type":"ping"})");
        EXPECT_EQ(got.frames[1], std::string(10'000, 'x'));
        EXPECT_EQ(got.frames[2], "{}");
        EXPECT_FALSE(inbox.holds_bytes());
    }
}

TEST(FrameInbox, LengthOutsideTheBoundsIsRefusedAtOnce) {
    // An empty frame is refused, as is a length one above 1,048,576. The largest 32-bit length
    // must be named as it is and not turn negative.
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0, "invalid frame length: 0"},
        {1'048'577, "invalid frame length: 1048577"},
        {0xFFFFFFFF, "invalid frame length: 4294967295"},
    };
    for (const auto& [length, message] : cases) {
        FrameInbox inbox;
        EXPECT_EQ(deliver(inbox, length_only(length) + "{}", 4096).error, message);
    }
}

TEST(FrameInbox, AnnouncedLengthCostsNothingUntilItsBytesArrive) {
    FrameInbox inbox;
    const std::string body(ipc::max_frame_length, ' ');
    const std::string prefix = length_only(static_cast<std::uint32_t>(body.size()));
    // The length and a few bytes: no room for the announced megabyte.
    Delivery got = deliver(inbox, prefix + "{\"ty", 4096);
    EXPECT_LE(inbox.capacity(), FrameInbox::read_room);
    EXPECT_TRUE(inbox.inside_body());
    // The rest in small reads: never more than twice what is held plus one read.
    std::size_t held = prefix.size() + 4;
    // Starts at 4 because four bytes of the body went out with the prefix; the last read is
    // shorter than 1000 when the remainder is.
    for (std::size_t sent = 4; sent < body.size(); sent += 1000) {
        const std::size_t size = std::min<std::size_t>(1000, body.size() - sent);
        got = deliver(inbox, std::string_view(body).substr(sent, size), size);
        held += size;
        // The limit is checked only while the body is incomplete; each delivery returns just its
        // own frames, so the final one holds the single large frame.
        if (got.frames.empty()) {
            EXPECT_LE(inbox.capacity(), 2 * held + FrameInbox::read_room) << held;
        }
    }
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0].size(), ipc::max_frame_length);
    // Once taken, the large buffer is given back for the next frame.
    inbox.room();
    EXPECT_LE(inbox.capacity(), FrameInbox::read_room);
}

TEST(FrameInbox, TellsWhetherAnEndFallsInsideABody) {
    struct Case {
        std::string bytes;
        bool holds;
        bool inside_body;
    };
    // Part of a length prefix counts as held bytes but not as a body begun. The third case
    // announces 15 bytes and brings four, so the end would cut a body short. After a whole frame
    // has been taken, nothing is held.
    const Case cases[] = {
        {"", false, false},
        {std::string("\x0f\x00", 2), true, false},
        {length_only(15) + "{\"ty", true, true},
        {ipc::encode_frame("{}"), false, false},
    };
    for (const Case& c : cases) {
        FrameInbox inbox;
        deliver(inbox, c.bytes, 4096);
        EXPECT_EQ(inbox.holds_bytes(), c.holds) << c.bytes.size();
        EXPECT_EQ(inbox.inside_body(), c.inside_body) << c.bytes.size();
    }
}

}  // namespace
}  // namespace vb
