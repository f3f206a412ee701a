#include "../log_file.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "win_error.hpp"

namespace pal {

void append_stderr_to(const std::filesystem::path& path) {
    // The link itself is opened, not what it points to, and then refused.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(file);
        return;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return;
    }
    std::fflush(stderr);
    ::_dup2(fd, 2);
    ::_close(fd);
    // A process started without a console (a service) has its standard error
    // stream bound to no descriptor (-2), and the C runtime refuses to reopen
    // such a stream: it is bound to descriptor 2 here, which now holds the file.
    if (stderr->_file < 0) stderr->_file = 2;
    // Each line at once: the C runtime would hold them until the process ends.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(2)));
}

}  // namespace pal
