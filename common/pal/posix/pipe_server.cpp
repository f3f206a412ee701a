#include "../pipe_server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "../pipe_client.hpp"

namespace pal {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<int, std::error_code> open_pipe_listener() {
    const std::filesystem::path path = pipe_socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof addr.sun_path) return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);

    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    ::unlink(text.c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(text.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const std::error_code error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

}  // namespace pal
