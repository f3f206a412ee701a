#include "../downloads_dir.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace pal {

std::optional<std::filesystem::path> downloads_dir() {
    PWSTR folder = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(found)) path = std::filesystem::path(folder);
    ::CoTaskMemFree(folder);
    return path;
}

}  // namespace pal
