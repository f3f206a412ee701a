#include "../url_handler.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace pal {

std::expected<void, std::error_code> start_url_handler(std::string_view url) {
    std::string program = "xdg-open";
    std::string argument(url);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
    // Nobody waits for the handler, but its exit must still be collected.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

}  // namespace pal
