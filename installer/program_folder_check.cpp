// What the installer asks before it writes anything: may the folder that
// follows the program's name on the command line, taken as written to the
// line's end (blanks and quotation marks included), take the programs? Exit
// code 0 when it may; otherwise 1, and standard output says why, naming the
// folder at fault.

#include <windows.h>

#include <cstdio>

#include "pal/windows/command_line.hpp"
#include "pal/windows/program_folder.hpp"

int main() {
    const std::wstring_view folder = pal::windows::text_after_program(::GetCommandLineW());
    const auto refusal = pal::windows::program_folder_refusal(std::filesystem::path(folder));
    if (!refusal) return 0;
    std::fputs(refusal->c_str(), stdout);
    return 1;
}
