#pragma once

#include <filesystem>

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

}  // namespace pal
