#pragma once
// Links planted where a file is written. Wine answers the symbolic-link call
// with success but makes no link, so the caller learns whether one is there
// and leaves out what it cannot plant.

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace test {

// True when `link` is now a symbolic link to `target`.
inline bool create_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
    // The Windows C++ library does not make links; the system call does.
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    std::filesystem::create_symlink(target, link);
#endif
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec));
}

}  // namespace test
