#pragma once
// The access rules of the data folder and its files, in their written form,
// and the descriptors built from them.

#include <windows.h>

#include <expected>
#include <memory>
#include <system_error>

namespace pal::windows {

// The system and administrators may do anything, the machine's users may
// read and list the folder itself; what is created inside takes the system's
// and administrators' rules alone, so no user can open a file the service
// makes there (a database, its log and index, whose locks they would
// otherwise take) unless it is given shared_file_rules as it is written (the
// desktop user reads the pipe's token there). None come down from the folder
// above.
inline constexpr wchar_t folder_rules[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;FRFX;;;BU)";
// A file of the folder that users read: rules of its own, the folder's and
// users' read.
inline constexpr wchar_t shared_file_rules[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)";
// A file holding secrets: the system and administrators alone.
inline constexpr wchar_t secret_file_rules[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

using SecurityDescriptor = std::unique_ptr<void, decltype(&::LocalFree)>;

std::expected<SecurityDescriptor, std::error_code> descriptor_of(const wchar_t* rules);

}  // namespace pal::windows
