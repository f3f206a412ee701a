// What the installer asks before it writes anything: may the folder given as
// the one argument take the programs? Exit code 0 when it may; otherwise 1,
// and standard output says why, naming the folder at fault.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "pal/windows/program_folder.hpp"

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count != 2) {
        std::fputs("usage: program-folder-check FOLDER\n", stderr);
        return 2;
    }
    const auto refusal = pal::windows::program_folder_refusal(arguments[1]);
    ::LocalFree(arguments);
    if (!refusal) return 0;
    std::fputs(refusal->c_str(), stdout);
    return 1;
}
