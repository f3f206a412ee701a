#include "../process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    int redirect_to(int fd, int target) { return ::posix_spawn_file_actions_adddup2(&actions_, target, fd); }
    // Closes in the child every descriptor from `fd` on: a tool never holds
    // a socket or file of the caller's, also one that a library opened
    // without close-on-exec. Added after every redirection.
    int close_from(int fd) { return ::posix_spawn_file_actions_addclosefrom_np(&actions_, fd); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::error_code error_of(int code) { return {code, std::generic_category()}; }

std::expected<pid_t, std::error_code> spawn(std::string_view program, const std::vector<std::string>& args,
                                            SpawnFileActions& actions) {
    if (const int rc = actions.close_from(3); rc != 0) return std::unexpected(error_of(rc));
    const std::string name(program);
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (const int rc = ::posix_spawnp(&child, name.c_str(), actions.get(), nullptr, argv.data(), environ); rc != 0) {
        return std::unexpected(error_of(rc));
    }
    return child;
}

std::expected<int, std::error_code> wait_for_exit(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(error_of(errno));
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

std::string system_tool(std::string_view name) { return std::string(name); }

std::expected<int, std::error_code> run_process(std::string_view program, const std::vector<std::string>& args,
                                                ChildStreams streams) {
    SpawnFileActions actions;
    if (streams == ChildStreams::discard) {
        for (const auto& [fd, flags] : {std::pair{0, O_RDONLY}, std::pair{1, O_WRONLY}, std::pair{2, O_WRONLY}}) {
            if (const int rc = actions.redirect_to_null(fd, flags); rc != 0) return std::unexpected(error_of(rc));
        }
    }
    auto child = spawn(program, args, actions);
    if (!child) return std::unexpected(child.error());
    return wait_for_exit(*child);
}

std::expected<ProcessOutput, std::error_code> run_process_output(std::string_view program,
                                                                 const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(error_of(errno));
    SpawnFileActions actions;
    for (const int rc : {actions.redirect_to_null(0, O_RDONLY), actions.redirect_to(1, out[1]),
                         actions.redirect_to_null(2, O_WRONLY)}) {
        if (rc != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return std::unexpected(error_of(rc));
        }
    }
    auto child = spawn(program, args, actions);
    ::close(out[1]);
    if (!child) {
        ::close(out[0]);
        return std::unexpected(child.error());
    }
    ProcessOutput result;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.standard_output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    auto code = wait_for_exit(*child);
    if (!code) return std::unexpected(code.error());
    result.exit_code = *code;
    return result;
}

std::expected<std::filesystem::path, std::error_code> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec);
    return path;
}

}  // namespace pal
