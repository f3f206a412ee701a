#include "../pipe_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../data_dir.hpp"

namespace pal {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Waits until the socket is ready for `events` or the deadline has passed.
std::expected<void, std::error_code> wait_ready(int fd, short events, PipeConnection::Deadline deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (n > 0) return {};
        if (n < 0 && errno != EINTR) return std::unexpected(last_error());
    }
}

}  // namespace

std::filesystem::path pipe_socket_path() { return data_dir() / "velbrook.sock"; }

PipeConnection::~PipeConnection() {
    if (handle_ >= 0) ::close(handle_);
}

std::expected<void, std::error_code> PipeConnection::write_all(std::string_view bytes, Deadline deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(handle_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_error());
        if (auto ready = wait_ready(handle_, POLLOUT, deadline); !ready) return ready;
    }
    return {};
}

std::expected<void, std::error_code> PipeConnection::read_exact(char* into, std::size_t size, Deadline deadline) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(handle_, into + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_error());
        if (auto ready = wait_ready(handle_, POLLIN, deadline); !ready) return ready;
    }
    return {};
}

std::expected<PipeConnection, PipeOpenError> open_pipe() {
    const std::string path = pipe_socket_path().string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return std::unexpected(PipeOpenError{std::make_error_code(std::errc::filename_too_long)});
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that a full backlog (every instance taken) answers at
    // once with EAGAIN instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(PipeOpenError{last_error()});
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(PipeOpenError{{error, std::generic_category()}, error == EAGAIN || error == EWOULDBLOCK});
    }
    return PipeConnection(fd);
}

}  // namespace pal
