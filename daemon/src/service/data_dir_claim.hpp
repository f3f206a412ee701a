#pragma once
// The data folder a console or service run works in: one the run makes now,
// or one the installation would keep. Anything else is refused rather than
// secured in place, since whoever made it may hold handles opened with the
// rights it had; the installation moves such a folder aside.

#include <expected>
#include <filesystem>
#include <string>

namespace vb {

// Makes `dir` (and what lies above it) when it is absent; accepts a folder
// the installation would keep. Otherwise, or when it cannot be read or
// made, the error is the line to print.
std::expected<void, std::string> claim_data_dir(const std::filesystem::path& dir);

}  // namespace vb
