#include "runtime/test_hooks.hpp"

#include <charconv>
#include <cstdlib>

namespace vb {

#ifdef VELBROOK_TEST_HOOKS
std::optional<int> test_hook_number(const char* name, int low, int high) {
    const char* text = std::getenv(name);
    if (text == nullptr) return std::nullopt;
    const std::string_view value(text);
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size() || number < low || number > high) return std::nullopt;
    return number;
}
#else
std::optional<int> test_hook_number(const char*, int, int) { return std::nullopt; }
#endif

}  // namespace vb
