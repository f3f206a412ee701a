/*
 * Runs the broker script as a child process and drives it over its control routes. The constructor
 * reads the port from the child's standard output and builds url from it; route and requests then
 * go through control_. A test scripts its answers with route, points the code under test at rest,
 * and afterwards compares request_lines of the log with what it expects.
 */
#pragma once
// The fake broker (testing/fakes/broker/fake_broker.py) for unit tests that
// talk to a real HTTP server on 127.0.0.1. Started per test, stopped by pid.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "http/client.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

extern char** environ;

namespace vb::test {

class FakeBroker {
public:
    FakeBroker() {
        // Four steps up from this header lead to the repository root: posix, tests, daemon, root.
        // Moving the header changes that count.
        const auto script = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "testing/fakes/broker/fake_broker.py";
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string path = script.string();
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        // The parent has closed its write end by now, so a child that exits early ends the read
        // with 0 instead of leaving it waiting.
        pollfd pfd{out[0], POLLIN, 0};
        // The port line, read within 10 s.
        for (int waits = 0; waits < 100 && line.find('\n') == std::string::npos; ++waits) {
            if (::poll(&pfd, 1, 100) <= 0) continue;
            char buf[64];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            // The line may arrive in pieces, so they are joined until a newline shows up.
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        url = "http://127.0.0.1:" + line.substr(0, line.find('\n'));
        control_ = std::move(*http::make_client({.timeout = std::chrono::seconds{5}}));
    }

    // pid_ stays -1 when nothing was started, and kill with -1 would signal every process the user
    // may signal. Waiting afterwards leaves no zombie behind.
    ~FakeBroker() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // A copy would stop the same process a second time.
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;

    // The REST base of one environment, as the service builds it.
    std::string rest(const std::string& env = "live") const { return url + "/" + env + "/v1"; }

    // Scripts a route: `answers` is a JSON array of answers, used in turn.
    void route(const std::string& base, const std::string& method, const std::string& path, const std::string& answers,
               const std::string& query = "") {
        // The answers go in unquoted and must already be valid JSON; the other values are quoted
        // here.
        std::string spec = R"({"base":)" + json::quote(base) + R"(,"method":)" + json::quote(method) + R"(,"path":)" +
                           json::quote(path) + R"(,"answers":)" + answers;
        if (!query.empty()) spec += R"(,"query":)" + json::quote(query);
        spec += "}";
        http::Request request;
        request.method = "POST";
        request.url = url + "/_control/route";
        request.body = spec;
        const auto answer = control_->send(request);
        // A failed ASSERT returns from route only, and the calling test goes on.
        ASSERT_TRUE(answer.has_value() && answer->status == 200) << spec;
    }

    // The request log, oldest first.
    json::Array requests() {
        http::Request request;
        request.url = url + "/_control/requests";
        const auto answer = control_->send(request);
        // A failed request gives the same empty array as a log without entries.
        if (!answer) return {};
        auto value = json::parse(answer->body);
        return value && value->is_array() ? value->as_array() : json::Array{};
    }

    std::string url;

private:
    pid_t pid_ = -1;
    std::unique_ptr<http::Client> control_;
};

// "METHOD /path?query" of each logged request, in order.
inline std::vector<std::string> request_lines(const json::Array& log) {
    std::vector<std::string> lines;
    for (const auto& r : log) {
        // Each entry must hold method, base and path, as these are read without a check; only
        // query may be absent.
        std::string line = r.find("method")->as_string() + " /" + r.find("base")->as_string() + r.find("path")->as_string();
        if (const auto* q = r.find("query"); q != nullptr && q->is_string()) line += "?" + q->as_string();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vb::test
