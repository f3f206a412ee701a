#pragma once
// Sets and clears the test process's environment variables as the platform
// layer reads them (wide on Windows, so a path outside ASCII survives).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vb::test {

inline void set_env(std::string_view name, const std::filesystem::path& value) {
#ifdef _WIN32
    ::_wputenv_s(std::filesystem::path(name).c_str(), value.c_str());
#else
    ::setenv(std::string(name).c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(std::string_view name) {
#ifdef _WIN32
    // An empty value removes the variable.
    ::_wputenv_s(std::filesystem::path(name).c_str(), L"");
#else
    ::unsetenv(std::string(name).c_str());
#endif
}

}  // namespace vb::test
