#include "../pipe_server.hpp"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "../pipe_client.hpp"

namespace pal {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<NativeHandle, std::error_code> open_pipe_listener() {
    const std::filesystem::path path = pipe_socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof addr.sun_path) return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);

    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    ::unlink(text.c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(last_error());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(text.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const std::error_code error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

std::expected<NativeHandle, std::error_code> accept_pipe_client(NativeHandle listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return fd;
    if (errno == EWOULDBLOCK) return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::unexpected(last_error());
}

void close_pipe_client(NativeHandle client) { ::close(client); }

std::optional<std::uint32_t> pipe_client_process(NativeHandle client) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(peer.pid);
}

bool pipe_client_runs(NativeHandle client, const std::filesystem::path& program) {
    const auto process = pipe_client_process(client);
    if (!process) return false;
    std::error_code error;
    const std::filesystem::path image = std::filesystem::read_symlink("/proc/" + std::to_string(*process) + "/exe", error);
    return !error && image == program;
}

std::size_t descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace pal
