// Fuzz target over what the service does with a connection's bytes before a
// handler runs: the frame reader (length prefix and its limits), the lossy
// UTF-8 decoding, the request reader, and the reply written for a refusal.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ipc/app_request.hpp"
#include "ipc/app_response.hpp"
#include "ipc/frame.hpp"
#include "text/unicode.hpp"

// The sources are built by g++, whose coverage hook reports each edge's
// program counter (the build renames the hook to fuzz_edge_hook, since
// libFuzzer refuses that form); libFuzzer reads 8-bit counters, so each
// counter here stands for the edges whose address hashes to it.
namespace {
std::uint8_t edge_counters[1 << 16];
}

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

extern "C" void fuzz_edge_hook() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++edge_counters[(pc ^ (pc >> 16)) & 0xFFFF];
}

// g++ also reports floating-point comparisons, which libFuzzer does not take.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_cov_8bit_counters_init(edge_counters, edge_counters + sizeof edge_counters);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    while (stream.size() >= ipc::length_prefix_size) {
        ipc::LengthPrefix prefix{};
        std::memcpy(prefix.data(), stream.data(), prefix.size());
        stream.remove_prefix(prefix.size());
        const std::uint32_t length = ipc::decode_length(prefix);
        if (!ipc::frame_length_valid(length) || length > stream.size()) break;
        const std::string text = text::lossy_utf8(stream.substr(0, length));
        stream.remove_prefix(length);
        const auto read = vb::read_app_request(text);
        const std::string reply = read ? vb::write_app_response(vb::PongReply{})
                                       : vb::write_app_response(vb::bad_request_reply(read.error()));
        if (reply.empty() || reply.front() != '{') __builtin_trap();
        if (read) (void)vb::request_needs_token(read->request);
    }
    return 0;
}
