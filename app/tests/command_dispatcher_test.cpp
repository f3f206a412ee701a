#include "bridge/command_dispatcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "environment.hpp"
#include "fake_pipe_server.hpp"
#include "json/writer.hpp"
#include "temp_folder.hpp"
#include "test_application.hpp"

namespace fs = std::filesystem;
using shell::testing::FakePipeServer;
using shell::testing::frame;
using shell::testing::TestApplication;

namespace {

std::string text_of(const shell::Answer& a) {
    return a ? "resolved " + json::write(*a, json::Layout::compact, json::KeyOrder::as_held) : "rejected " + a.error();
}

std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
    return "rejected invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reason);
}

std::string missing(std::string_view key, std::string_view command) {
    return invalid(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string bytes_payload(std::string_view key, std::string_view command) {
    return invalid(key, command,
                   "command " + std::string(command) + " expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "Velbrook");
        using shell::testing::set_environment;
        set_environment("ProgramData", root_.string());
        set_environment("VELBROOK_CREDENTIAL_DIR", (root_ / "credentials").string());
        set_environment("LOCALAPPDATA", (root_ / "local").string());
        set_environment("VELBROOK_DOWNLOADS_DIR", (root_ / "Downloads").string());
    }

    shell::testing::TempFolder temp_{"dispatch"};
    const fs::path& root_ = temp_.path();
    TestApplication app_;
};

TEST_F(Dispatcher, ArgumentsAreReadInTheTablesOrderWithExactErrors) {
    struct Case {
        std::string command;
        std::string arguments;  // JSON; "bytes" for a raw payload
        std::string answer;
    };
    const std::string session = "secure_session_save";
    const Case cases[] = {
        {"daemon_send", "{}", missing("request", "daemon_send")},
        {"daemon_send", "bytes", bytes_payload("request", "daemon_send")},
        {"oauth_begin", R"({"state":"s"})", missing("backend", "oauth_begin")},
        {"oauth_begin", R"({"backend":5})",
         invalid("backend", "oauth_begin", "invalid type: integer `5`, expected a string")},
        {"oauth_poll", R"({"state":1})", missing("backend", "oauth_poll")},
        {"oauth_poll", R"({"backend":null,"state":1})",
         invalid("backend", "oauth_poll", "invalid type: null, expected a string")},
        {"oauth_poll", R"({"backend":"http://127.0.0.1:1"})", missing("state", "oauth_poll")},
        {"oauth_poll", "bytes", bytes_payload("backend", "oauth_poll")},
        {"open_url", R"({"url":5})", invalid("url", "open_url", "invalid type: integer `5`, expected a string")},
        {"open_url", "{}", missing("url", "open_url")},
        {"show_protection_page", R"({"url":["x"]})",
         invalid("url", "show_protection_page", "invalid type: sequence, expected a string")},
        {"show_protection_page", "bytes", bytes_payload("url", "show_protection_page")},
        {"show_protection_page", R"({"url":"https://www.velbrook.com/protection-active"})",
         "rejected invalid protection page URL"},
        {"save_report_export", R"({"mimeType":5})", missing("filename", "save_report_export")},
        {"save_report_export", R"({"filename":"a","mime_type":"image/png","base64":"x"})",
         missing("mimeType", "save_report_export")},
        {"save_report_export", R"({"filename":"a","mimeType":true})",
         invalid("mimeType", "save_report_export", "invalid type: boolean `true`, expected a string")},
        {"save_report_export", R"({"filename":"a","mimeType":"image/png"})", missing("base64", "save_report_export")},
        {"save_report_export", "bytes", bytes_payload("filename", "save_report_export")},
        {session, "{}", missing("session", session)},
        {session, "bytes", bytes_payload("session", session)},
        {session, R"({"session":{"accessToken":"a"}})", invalid("session", session, "missing field `refreshToken`")},
        {session, R"({"session":{"accessToken":"a","refreshToken":"b","refreshToken":"c"}})",
         invalid("session", session, "duplicate field `refreshToken`")},
        {session, R"({"session":{"accessToken":"a","refreshToken":7}})",
         invalid("session", session, "invalid type: integer `7`, expected a string")},
        {session, R"({"session":["a"]})",
         invalid("session", session, "invalid length 1, expected struct SecureSession with 2 elements")},
        {session, R"({"session":["a","b","c"]})",
         invalid("session", session, "invalid length 3, expected fewer elements in array")},
        {session, R"({"session":"a b"})",
         invalid("session", session, "invalid type: string \"a b\", expected struct SecureSession")},
        // Commands without page arguments ignore whatever they are given.
        {"focus_main_window", "bytes", "resolved null"},
        {"secure_session_load", "bytes", "resolved null"},
        {"secure_session_clear", R"({"x":1})", "resolved null"},
        {"startup_update_status", "bytes", R"(resolved {"failed":true,"currentVersion":"0.2.50","folderRefusal":null})"},
        // Names match exactly and whole.
        {"Daemon_send", R"({"request":{}})", "rejected Command Daemon_send not found"},
        {"daemon_send ", R"({"request":{}})", "rejected Command daemon_send  not found"},
        {"daemon", R"({"request":{}})", "rejected Command daemon not found"},
        {"secure_session_loads", "{}", "rejected Command secure_session_loads not found"},
        {"prompt_protection", R"({"layer":"hosts"})", "rejected Command prompt_protection not found"},
    };
    for (const auto& c : cases) {
        const auto answer = c.arguments == "bytes" ? app_.call(c.command, shell::Arguments{shell::RawPayload{1, 2}})
                                                   : app_.call_json(c.command, c.arguments);
        EXPECT_EQ(text_of(answer), c.answer) << c.command << " " << c.arguments;
    }
}

TEST_F(Dispatcher, EveryCommandNameIsHandled) {
    const char* names[] = {"daemon_send",          "oauth_begin",         "oauth_poll",
                           "open_url",             "focus_main_window",   "show_protection_page",
                           "save_report_export",   "secure_session_save", "secure_session_load",
                           "secure_session_clear", "secure_session_cleanup_legacy", "startup_update_status"};
    for (const char* name : names) {
        const auto answer = app_.call_json(name, "{}");
        EXPECT_NE(text_of(answer), std::string("rejected Command ") + name + " not found");
    }
}

TEST_F(Dispatcher, WindowCommandsReachTheWindowLayer) {
    EXPECT_EQ(text_of(app_.call_json("focus_main_window", "{}")), "resolved null");
    EXPECT_EQ(app_.main_window_shown(), 1);
    const std::string page = "https://velbrook.com/protection-active#release_at=1767225600";
    EXPECT_EQ(text_of(app_.call_json("show_protection_page", R"({"url":")" + page + R"("})")), "resolved null");
    EXPECT_EQ(text_of(app_.call_json("show_protection_page", R"({"url":"http://velbrook.com/protection-active"})")),
              "rejected invalid protection page URL");
    EXPECT_EQ(app_.protection_pages(), std::vector<std::string>{page});
}

TEST_F(Dispatcher, DaemonSendPassesAnyRequestValueAndTheReplyUnchanged) {
    for (const char* request : {"null", "42", R"("get_status")", R"({"type":"nope"})"}) {
        FakePipeServer server;
        server.serve({frame(R"({"type":"error","message":"bad request: x"})")});
        const auto answer = app_.call_json("daemon_send", std::string(R"({"request":)") + request + "}");
        EXPECT_EQ(text_of(answer), R"(resolved {"type":"error","message":"bad request: x"})") << request;
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].substr(4), request);
    }
}

TEST_F(Dispatcher, DaemonSendWithoutServiceRejects) {
    EXPECT_EQ(text_of(app_.call_json("daemon_send", R"({"request":{"type":"ping"}})")),
              R"(rejected cannot reach daemon at \\.\pipe\velbrook: No such file or directory)");
}

TEST_F(Dispatcher, TwoDaemonSendCallsAtOnceAreBothServed) {
    FakePipeServer server;
    server.serve({frame(R"({"type":"pong"})")}, 2);
    std::vector<std::future<shell::Answer>> calls;
    for (int i = 0; i < 2; ++i) {
        calls.push_back(std::async(std::launch::async, [this] { return app_.call_json("daemon_send", R"({"request":{"type":"ping"}})"); }));
    }
    for (auto& c : calls) EXPECT_EQ(text_of(c.get()), R"(resolved {"type":"pong"})");
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
