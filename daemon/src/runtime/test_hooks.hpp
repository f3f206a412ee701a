#pragma once
// Settings that only test builds read, to shorten the service's long
// intervals. Release builds ignore them.

#include <optional>
#include <string_view>

namespace vb {

// The environment variable's whole value as a number from `low` to `high`;
// none when unset, malformed, out of range or in a release build.
std::optional<int> test_hook_number(const char* name, int low, int high);

}  // namespace vb
