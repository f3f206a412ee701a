#include "../process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace pal {
namespace {

class SpawnFileActions {
public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    int redirect_to_null(int fd, int flags) {
        return ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::error_code error_of(int code) { return {code, std::generic_category()}; }

}  // namespace

std::expected<int, std::error_code> run_process(std::string_view program, const std::vector<std::string>& args,
                                                ChildStreams streams) {
    const std::string name(program);
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    SpawnFileActions actions;
    if (streams == ChildStreams::discard) {
        for (const auto& [fd, flags] : {std::pair{0, O_RDONLY}, std::pair{1, O_WRONLY}, std::pair{2, O_WRONLY}}) {
            if (const int rc = actions.redirect_to_null(fd, flags); rc != 0) return std::unexpected(error_of(rc));
        }
    }

    pid_t child = 0;
    if (const int rc = ::posix_spawnp(&child, name.c_str(), actions.get(), nullptr, argv.data(), environ); rc != 0) {
        return std::unexpected(error_of(rc));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(error_of(errno));
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace pal
