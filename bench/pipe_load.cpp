// Load client for the service's pipe: N connections, each sending the same
// request R times one after another. Prints requests per second and the
// 50th and 99th percentile round-trip latency.
//
// Usage: pipe_load <socket path> <request json> <connections> <requests each>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ipc/frame.hpp"
#include "socket_io.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return -1;
    return fd;
}

// Latencies in nanoseconds of one connection's requests; empty on a failure.
std::vector<long long> run_client(const std::string& path, const std::string& frame, int requests) {
    std::vector<long long> latencies;
    const int fd = connect_to(path);
    if (fd < 0) return latencies;
    latencies.reserve(static_cast<std::size_t>(requests));
    std::string body;
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        ipc::LengthPrefix prefix{};
        if (!write_all(fd, frame.data(), frame.size()) ||
            !read_exact(fd, reinterpret_cast<char*>(prefix.data()), prefix.size())) {
            latencies.clear();
            break;
        }
        body.resize(ipc::decode_length(prefix));
        if (!read_exact(fd, body.data(), body.size())) {
            latencies.clear();
            break;
        }
        latencies.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
    ::close(fd);
    return latencies;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pipe_load <socket path> <request json> <connections> <requests each>\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string frame = ipc::encode_frame(argv[2]);
    const int connections = std::atoi(argv[3]);
    const int requests = std::atoi(argv[4]);

    std::vector<std::vector<long long>> results(static_cast<std::size_t>(connections));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] { results[static_cast<std::size_t>(c)] = run_client(path, frame, requests); });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<long long> all;
    for (const auto& r : results) {
        if (r.empty()) {
            std::fprintf(stderr, "a connection failed\n");
            return 1;
        }
        all.insert(all.end(), r.begin(), r.end());
    }
    std::sort(all.begin(), all.end());
    const auto percentile = [&](double p) { return all[static_cast<std::size_t>(p * static_cast<double>(all.size() - 1))] / 1e6; };
    std::printf("%zu requests, %.0f requests/s, p50 %.3f ms, p99 %.3f ms\n", all.size(),
                static_cast<double>(all.size()) / seconds, percentile(0.50), percentile(0.99));
    return 0;
}
