#include "../read_file.hpp"

#include "win_error.hpp"

namespace pal {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    // Others may go on writing, renaming or deleting the file meanwhile, as
    // on Linux.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
    struct Close {
        HANDLE file;
        ~Close() { ::CloseHandle(file); }
    } close{file};
    std::string bytes;
    // Room for the whole file at once: growing by doubling would hold up to
    // three times its size while the last step copies.
    if (LARGE_INTEGER size{}; ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[16384];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) return std::unexpected(windows::last_error());
        if (n == 0) return bytes;
        bytes.append(buffer, n);
    }
}

}  // namespace pal
