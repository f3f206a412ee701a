#include "session/sign_in.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "recording_opener.hpp"
#include "temp_folder.hpp"
#include "test_application.hpp"

extern char** environ;

namespace fs = std::filesystem;
using shell::testing::read_all;

namespace {

// The fake cloud, started for the test and ended by its pid.
class FakeCloud {
public:
    explicit FakeCloud(const fs::path& log) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string python = "/usr/bin/python3";
        std::string script = VELBROOK_APP_TESTS_DIR "/fake_cloud.py";
        std::string log_path = log.string();
        char* argv[] = {python.data(), script.data(), log_path.data(), nullptr};
        const int error = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (error != 0) throw std::runtime_error("cannot start the fake cloud");
        std::string line;
        pollfd ready{out[0], POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 10'000) > 0 && ::read(out[0], &c, 1) == 1) line += c;
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) throw std::runtime_error("the fake cloud gave no port");
    }
    ~FakeCloud() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    std::string backend(std::string_view scenario) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(scenario);
    }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

std::string text_of(const shell::Answer& a) {
    return a ? "resolved " + json::write(*a, json::Layout::compact, json::KeyOrder::as_held) : "rejected " + a.error();
}

class SignIn : public ::testing::Test {
protected:
    std::string call(std::string name, const json::Value& arguments) { return text_of(app_.call(std::move(name), arguments)); }
    std::string begin(std::string_view scenario) {
        return call("oauth_begin", json::Object{{"backend", {}, cloud_.backend(scenario)}});
    }
    std::string poll(std::string_view scenario, std::string_view state = "s") {
        return call("oauth_poll", json::Object{{"backend", {}, cloud_.backend(scenario)}, {"state", {}, std::string(state)}});
    }
    std::string open_url(std::string_view url) { return call("open_url", json::Object{{"url", {}, std::string(url)}}); }

    shell::testing::TempFolder temp_{"sign-in"};
    shell::testing::RecordingOpener opener_{temp_.path()};
    FakeCloud cloud_{temp_.path() / "cloud.log"};
    shell::testing::TestApplication app_;
};

TEST_F(SignIn, BeginOpensTheAuthorisationPageAndAnswersTheState) {
    EXPECT_EQ(begin("ok"), R"(resolved "st ate+/=")");
    EXPECT_EQ(opener_.wait_for_lines(2), "1\nhttps://broker.example/oauth?client=1&r=x\n");
    EXPECT_EQ(read_all(temp_.path() / "cloud.log"), "/ok/api/v1/auth/tradovate/login\n");
}

TEST_F(SignIn, BeginFailures) {
    struct Case {
        std::string scenario;
        std::string answer;
    };
    const Case cases[] = {
        {"numeric_state", "rejected login response missing state"},
        {"array", "rejected login response missing state"},
        {"no_authorize", "rejected login response missing authorize_url"},
        {"html500", "rejected login decode: " + json::parse("<html>oops</html>").error().text()},
        {"file_url", "rejected open browser: only http, https, mailto and tel URLs are opened"},
    };
    for (const auto& c : cases) EXPECT_EQ(begin(c.scenario), c.answer) << c.scenario;
    // An error status whose body carries both members counts as a start.
    EXPECT_EQ(begin("json500"), R"(resolved "s5")");
    EXPECT_EQ(opener_.wait_for_lines(2), "1\nhttps://broker.example/five\n") << "only the last start opened a page";
}

TEST_F(SignIn, PollAnswers) {
    struct Case {
        std::string scenario;
        std::string answer;
    };
    const Case cases[] = {
        {"pending", "resolved null"},
        {"done", R"(resolved {"access_token":"tok","expires_in":3600,"extra":[1,{"b":2,"a":1}]})"},
        {"null", "resolved null"},
        {"bad_json", "rejected token decode: " + json::parse("nope").error().text()},
        {"missing", "rejected token poll -> 404 Not Found"},
        {"odd_status", "rejected token poll -> 599 <unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(poll(c.scenario), c.answer) << c.scenario;
}

TEST_F(SignIn, PollSendsTheStateFormEncoded) {
    EXPECT_EQ(poll("pending", "aZ09*-._ +/=~&\u00E9"), "resolved null");
    EXPECT_EQ(read_all(temp_.path() / "cloud.log"),
              "/pending/api/v1/auth/tradovate/token?state=aZ09*-._+%2B%2F%3D%7E%26%C3%A9\n");
}

TEST_F(SignIn, NoCloud) {
    const json::Value nowhere = "http://127.0.0.1:1";
    EXPECT_TRUE(call("oauth_begin", json::Object{{"backend", {}, nowhere}}).starts_with("rejected login request: "));
    EXPECT_TRUE(call("oauth_poll", json::Object{{"backend", {}, nowhere}, {"state", {}, "s"}}).starts_with("rejected token poll: "));
}

TEST_F(SignIn, OpenUrlHandsOnlyWebMailAndPhoneAddressesToTheHandler) {
    struct Case {
        std::string url;
        std::string answer;
    };
    const Case refused[] = {
        {"not a url", "rejected open browser: not an absolute URL"},
        {"", "rejected open browser: not an absolute URL"},
        {"-h", "rejected open browser: not an absolute URL"},
        {"file:///etc/passwd", "rejected open browser: only http, https, mailto and tel URLs are opened"},
        {"javascript:alert(1)", "rejected open browser: not an absolute URL"},
        {"https://", "rejected open browser: not an absolute URL"},
        {"https:///etc/passwd", "rejected open browser: not an absolute URL"},
        {"https://example.com/a b", "rejected open browser: not an absolute URL"},
        {"https://example.com/\n-h", "rejected open browser: not an absolute URL"},
        {"1http://example.com", "rejected open browser: not an absolute URL"},
        {"vbk-custom://run?x=1", "rejected open browser: only http, https, mailto and tel URLs are opened"},
        {"mailto:", "rejected open browser: not a plain mail address"},
        {"mailto:someone@example.com?attach=/etc/passwd", "rejected open browser: not a plain mail address"},
        {"mailto:a@b@example.com", "rejected open browser: not a plain mail address"},
        {"mailto:-h@example.com%0A", "rejected open browser: not a plain mail address"},
        {"tel:", "rejected open browser: not a plain phone number"},
        {"tel:+1-888;ext=x", "rejected open browser: not a plain phone number"},
        {"tel:%2B1%0A", "rejected open browser: not a plain phone number"},
    };
    for (const auto& c : refused) EXPECT_EQ(open_url(c.url), c.answer) << c.url;
    const std::string opened[] = {
        "https://example.com/a?b=1&c=$(touch%20x);d='e'",
        "HTTP://Example.COM/help",
        "mailto:support@velbrook.com",
        "MAILTO:first.last+tag@mail.example.com",
        "tel:+1%20(888)%20555-0142",
    };
    std::string log;
    int lines = 0;
    for (const auto& url : opened) {
        EXPECT_EQ(open_url(url), "resolved null") << url;
        log += "1\n" + url + "\n";
        lines += 2;
        EXPECT_EQ(opener_.wait_for_lines(lines), log) << "refused addresses start nothing";
    }
}

TEST_F(SignIn, OpenUrlWithoutHandler) {
    ::setenv("PATH", temp_.path().c_str(), 1);
    EXPECT_EQ(open_url("https://example.com/"), "rejected open browser: No such file or directory");
}

TEST(FormUrlencode, Table) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"abcXYZ019", "abcXYZ019"},
        {"*-._", "*-._"},
        {" ", "+"},
        {"a+b", "a%2Bb"},
        {"/=?&#%~!", "%2F%3D%3F%26%23%25%7E%21"},
        {"\u00E9", "%C3%A9"},
        {std::string("\0\x7F", 2), "%00%7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::form_urlencode(c.text), c.encoded) << c.text;
}

}  // namespace
