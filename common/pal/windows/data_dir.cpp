#include "../data_dir.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

namespace pal {
namespace {

// The ProgramData variable, as the desktop app finds the service's files by
// it; without it the known folder, which Windows keeps at C:\ProgramData.
std::filesystem::path program_data() {
    if (const wchar_t* variable = ::_wgetenv(L"ProgramData"); variable != nullptr && *variable != L'\0') return variable;
    PWSTR folder = nullptr;
    std::filesystem::path path = LR"(C:\ProgramData)";
    if (::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

}  // namespace

std::filesystem::path data_dir() { return program_data() / "Velbrook"; }

bool data_dir_is(const std::filesystem::path& dir) { return dir.native() == data_dir().native(); }

void set_program_data(const std::filesystem::path& program_data) { ::_wputenv_s(L"ProgramData", program_data.c_str()); }

}  // namespace pal
