// The yardstick for the pipe benchmark: the least a server can do with the
// same framing. One thread per connection reads each request frame and
// answers `{"type":"pong"}` in one gathered write, without looking at the
// request. Runs until it is killed.
//
// Usage: pipe_yardstick <socket path>

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "ipc/frame.hpp"
#include "socket_io.hpp"

namespace {

void serve(int fd) {
    constexpr std::string_view pong = R"({"type":"pong"})";
    const ipc::LengthPrefix reply_prefix = ipc::encode_length(pong.size());
    std::string body;
    for (;;) {
        ipc::LengthPrefix prefix{};
        if (!read_exact(fd, reinterpret_cast<char*>(prefix.data()), prefix.size())) break;
        const std::uint32_t length = ipc::decode_length(prefix);
        if (!ipc::frame_length_valid(length)) break;
        body.resize(length);
        if (!read_exact(fd, body.data(), body.size())) break;
        iovec parts[2] = {{const_cast<unsigned char*>(reply_prefix.data()), reply_prefix.size()},
                          {const_cast<char*>(pong.data()), pong.size()}};
        if (::writev(fd, parts, 2) != static_cast<ssize_t>(reply_prefix.size() + pong.size())) break;
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_yardstick <socket path>\n");
        return 2;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    ::unlink(argv[1]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        std::perror("pipe_yardstick");
        return 1;
    }
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread(serve, fd).detach();
    }
}
