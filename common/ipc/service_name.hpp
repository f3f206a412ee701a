#pragma once

#include <string_view>

namespace ipc {

// The service's name with the service manager: the only process that may
// serve the pipe.
inline constexpr std::string_view service_name = "Velbrook";

}  // namespace ipc
