#pragma once

#include <filesystem>

namespace pal {

// The service's data directory: the `Velbrook` folder under the machine's
// program-data folder ($ProgramData, else /var/lib). Read from the
// environment on every call; creates nothing.
std::filesystem::path data_dir();

}  // namespace pal
