#include "../installer_start.hpp"

#include <spawn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pal {

std::expected<std::filesystem::path, std::string> new_installer_folder() {
    std::string name = (std::filesystem::temp_directory_path() / "velbrook-update-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected("cannot create a folder for the installer: " + std::string(std::strerror(errno)));
    return std::filesystem::path(name);
}

std::expected<void, std::string> start_installer(const std::string& program, const std::vector<std::string>& args) {
#ifdef VELBROOK_TEST_HOOKS
    const char* launcher = std::getenv("VELBROOK_TEST_INSTALLER_LAUNCHER");
    if (launcher != nullptr && *launcher != '\0') {
        std::vector<char*> argv{const_cast<char*>(launcher), const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        if (const int rc = ::posix_spawn(&child, launcher, nullptr, nullptr, argv.data(), environ); rc != 0) {
            return std::unexpected(std::string(std::strerror(rc)));
        }
        return {};
    }
#else
    (void)program;
    (void)args;
#endif
    return std::unexpected(std::string("installing updates is not available on this platform"));
}

}  // namespace pal
