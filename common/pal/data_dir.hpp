#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace pal {

// The service's data directory: the `Velbrook` folder under the machine's
// program-data folder ($ProgramData, else /var/lib). Read from the
// environment on every call; creates nothing.
std::filesystem::path data_dir();

// Whether data_dir() is now `dir`, spelled the same; on Linux without
// building a path, which costs more than the rest of a status.
bool data_dir_is(const std::filesystem::path& dir);

// Sets the program-data folder that data_dir() is under, for the rest of the
// process and the children it starts.
void set_program_data(const std::filesystem::path& program_data);

enum class DataDirState { ready, created, repaired };

// Makes the data directory one that only the running account may write in,
// while everyone may read it (the desktop user reads the pipe's token there):
// creates it so (rwxr-xr-x), or takes the write right away from others on
// an existing one and, where the process may, makes it its own.
std::expected<DataDirState, std::error_code> prepare_data_dir();

}  // namespace pal
