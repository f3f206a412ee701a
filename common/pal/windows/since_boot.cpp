#include "../clock.hpp"

#include <windows.h>

namespace pal {

// The tick count runs on while the computer sleeps.
std::chrono::milliseconds since_boot() { return std::chrono::milliseconds{::GetTickCount64()}; }

}  // namespace pal
