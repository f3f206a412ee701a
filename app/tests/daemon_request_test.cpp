#include "pipe/daemon_request.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>

#include "environment.hpp"
#include "fake_pipe_server.hpp"
#include "json/reader.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using shell::testing::FakePipeServer;
using shell::testing::frame;
using namespace std::chrono_literals;

namespace {

json::Value parse(std::string_view text) { return *json::parse(text); }

class PipeClient : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "Velbrook");
        shell::testing::set_environment("ProgramData", root_.string());
    }

    void write_token(std::string_view content) { std::ofstream(root_ / "Velbrook" / "ipc_token", std::ios::binary) << content; }

    shell::testing::TempFolder temp_{"pipe"};
    const fs::path& root_ = temp_.path();
};

TEST_F(PipeClient, SendsOneFrameWithTokenAndSortedKeysAndReturnsTheReplyUnchanged) {
    write_token("0123abcd\r\n");
    FakePipeServer server;
    server.serve({frame(R"({"type":"status","enforcing":true,"groups":[{"b":1,"a":2}]})")});
    auto reply = shell::send_daemon_request(parse(R"({"type":"set_rules","rules":{"z":1,"a":[3]},"sync_cloud":false})"));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, parse(R"({"type":"status","enforcing":true,"groups":[{"b":1,"a":2}]})"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              frame(R"({"rules":{"a":[3],"z":1},"sync_cloud":false,"token":"0123abcd","type":"set_rules"})"));
}

TEST_F(PipeClient, TokenFileDecidesTheTokenMember) {
    struct Case {
        std::optional<std::string> file;  // none: no token file
        std::string request;
        std::string sent;
    };
    const Case cases[] = {
        {" \tabc \n", R"({"type":"get_status"})", R"({"token":"abc","type":"get_status"})"},
        {"abc", R"({"type":"x","token":"mine"})", R"({"token":"abc","type":"x"})"},
        {"", R"({"type":"get_status"})", R"({"type":"get_status"})"},
        {" \r\n\t", R"({"type":"x","token":"mine"})", R"({"token":"mine","type":"x"})"},
        {std::nullopt, R"({"type":"get_status"})", R"({"type":"get_status"})"},
        {"ab\xff", R"({"type":"get_status"})", R"({"type":"get_status"})"},
        {"abc", R"([1,{"b":2,"a":1}])", R"([1,{"a":1,"b":2}])"},
        {"abc", R"("get_status")", R"("get_status")"},
        {"abc", "12", "12"},
        {"abc", "true", "true"},
        {"abc", "null", "null"},
    };
    for (const auto& c : cases) {
        fs::remove(root_ / "Velbrook" / "ipc_token");
        if (c.file) write_token(*c.file);
        FakePipeServer server;
        server.serve({frame(R"({"type":"error","message":"unknown"})")});
        auto reply = shell::send_daemon_request(parse(c.request));
        ASSERT_TRUE(reply) << c.request << ": " << reply.error();
        EXPECT_EQ(*reply, parse(R"({"type":"error","message":"unknown"})"));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0], frame(c.sent)) << c.request;
    }
}

TEST_F(PipeClient, BadRepliesAreErrors) {
    struct Case {
        std::string reply;
        std::string error;
    };
    const Case cases[] = {
        {std::string("\0\0\0\0", 4), "invalid response length: 0"},
        {std::string("\x01\x00\x10\x00", 4) + "{}", "invalid response length: 1048577"},
        {"", "read failed: Broken pipe"},
        {std::string("\x02\0", 2), "read failed: Broken pipe"},
        {frame("{}").substr(0, 5), "read failed: Broken pipe"},
        {frame("not json"), json::parse("not json").error().text()},
        {frame(R"({"a":1} x)"), json::parse(R"({"a":1} x)").error().text()},
    };
    for (const auto& c : cases) {
        FakePipeServer server;
        server.serve({c.reply});
        auto reply = shell::send_daemon_request(parse(R"({"type":"ping"})"));
        ASSERT_FALSE(reply) << c.error;
        EXPECT_EQ(reply.error(), c.error);
    }
}

TEST_F(PipeClient, OversizeRequestIsRefusedBeforeConnecting) {
    FakePipeServer server;
    const std::string big(1'048'576 - 2, 'x');  // its JSON string form is two quotes longer
    auto at_limit = json::Value(big);
    auto over = json::Value(big + "y");
    server.serve({frame(R"({"type":"pong"})")});
    EXPECT_TRUE(shell::send_daemon_request(at_limit));
    auto reply = shell::send_daemon_request(over);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "request size out of range: 1048577");
#ifndef _WIN32
    pollfd waiting{server.listener(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "a connection was opened";
#endif
}

TEST_F(PipeClient, NoServiceFailsAtOnce) {
    auto reply = shell::send_daemon_request(parse(R"({"type":"ping"})"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), R"(cannot reach daemon at \\.\pipe\velbrook: No such file or directory)");
}

TEST_F(PipeClient, ServiceThatNeverAnswersFailsLikeAnUnreachableOne) {
    FakePipeServer server;
    server.serve({"", /*hold_open=*/true});
    auto reply = shell::send_daemon_request(parse(R"({"type":"ping"})"), 50ms);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), R"(cannot reach daemon at \\.\pipe\velbrook: Connection timed out)");
}

#ifndef _WIN32
// The platform layer's own tests show a busy named pipe on Windows.

// Queues connections until the listener's queue is full, so that the next
// connect finds every instance busy.
std::vector<pal::PipeConnection> fill_queue() {
    std::vector<pal::PipeConnection> queued;
    for (int i = 0; i < 16; ++i) {
        auto c = pal::open_pipe();
        if (!c) {
            EXPECT_TRUE(c.error().busy);
            break;
        }
        queued.push_back(std::move(*c));
    }
    return queued;
}

TEST_F(PipeClient, BusyPipeIsRetriedUntilTheWindowEnds) {
    FakePipeServer server(/*backlog=*/0);
    auto queued = fill_queue();
    ASSERT_FALSE(queued.empty());
    auto reply = shell::send_daemon_request(parse(R"({"type":"ping"})"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), R"(cannot reach daemon at \\.\pipe\velbrook: Resource temporarily unavailable)");
}

TEST_F(PipeClient, BusyPipeThatFreesUpWithinTheWindowServes) {
    FakePipeServer server(/*backlog=*/0);
    auto queued = fill_queue();
    ASSERT_FALSE(queued.empty());
    // Frees the queue a little later, then serves the next connection.
    std::thread drain([&] {
        std::this_thread::sleep_for(100ms);
        for (std::size_t i = 0; i < queued.size(); ++i) ::close(::accept(server.listener(), nullptr, nullptr));
        const int client = ::accept(server.listener(), nullptr, nullptr);
        char request[64];
        [[maybe_unused]] auto n = ::read(client, request, sizeof request);
        const std::string reply = frame(R"({"type":"pong"})");
        [[maybe_unused]] auto w = ::write(client, reply.data(), reply.size());
        ::close(client);
    });
    auto reply = shell::send_daemon_request(parse(R"({"type":"ping"})"));
    drain.join();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, parse(R"({"type":"pong"})"));
}

#endif

}  // namespace
