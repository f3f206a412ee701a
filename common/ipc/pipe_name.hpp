#pragma once

#include <string_view>

namespace ipc {

// The service's pipe as every text names it (on Linux a local socket in the
// data directory stands in for it).
inline constexpr std::string_view pipe_name = R"(\\.\pipe\velbrook)";

}  // namespace ipc
