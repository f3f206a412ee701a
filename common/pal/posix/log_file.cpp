#include "../log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace pal {

void append_stderr_to(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

}  // namespace pal
