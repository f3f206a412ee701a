#include "../data_dir.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

namespace pal {
namespace {

std::filesystem::path program_data() {
#ifdef VELBROOK_TEST_HOOKS
    // Tests give each run a scratch folder of its own.
    if (const wchar_t* scratch = ::_wgetenv(L"ProgramData"); scratch != nullptr && *scratch != L'\0') return scratch;
#endif
    PWSTR folder = nullptr;
    std::filesystem::path path = LR"(C:\ProgramData)";
    if (::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

}  // namespace

std::filesystem::path data_dir() { return program_data() / "Velbrook"; }

}  // namespace pal
