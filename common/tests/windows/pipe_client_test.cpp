#include "pal/pipe_client.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pal/tcp_table.hpp"

namespace {

using namespace std::chrono_literals;

// A pipe name of the test's own, which open_pipe uses while the test runs.
class PipeName {
public:
    explicit PipeName(const std::string& tag)
        : name_(L"\\\\.\\pipe\\velbrook-test-" + std::wstring(tag.begin(), tag.end()) + L"-" +
                std::to_wstring(pal::current_process_id())) {
        ::_wputenv_s(L"VELBROOK_TEST_PIPE_NAME", name_.c_str());
    }
    ~PipeName() { ::_wputenv_s(L"VELBROOK_TEST_PIPE_NAME", L""); }
    const wchar_t* get() const { return name_.c_str(); }

private:
    std::wstring name_;
};

// A pipe server of at most `instances` instances, the first one made here.
HANDLE make_server(const PipeName& name, DWORD instances = 1) {
    return ::CreateNamedPipeW(name.get(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, instances,
                              4096, 4096, 0, nullptr);
}

TEST(PipeClient, NoServerMeansNobodyListens) {
    const PipeName name("absent");
    auto opened = pal::open_pipe();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(opened.error().busy);
}

TEST(PipeClient, EveryInstanceTakenIsBusy) {
    const PipeName name("busy");
    const HANDLE server = make_server(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    auto first = pal::open_pipe();
    ASSERT_TRUE(first) << first.error().code.message();
    auto second = pal::open_pipe();
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().busy);
    ::CloseHandle(server);
}

TEST(PipeClient, RoundTripThenDeadlineThenServerGone) {
    const PipeName name("round-trip");
    const HANDLE server = make_server(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE answered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE may_close = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread serving([&] {
        ::ConnectNamedPipe(server, nullptr);
        char request[5];
        DWORD n = 0;
        if (::ReadFile(server, request, sizeof request, &n, nullptr) && n == sizeof request) {
            const std::string reply = std::string(request, n) + "-reply";
            ::WriteFile(server, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr);
        }
        ::SetEvent(answered);
        ::WaitForSingleObject(may_close, 30'000);
        ::DisconnectNamedPipe(server);
        ::CloseHandle(server);
    });

    auto connection = pal::open_pipe();
    ASSERT_TRUE(connection) << connection.error().code.message();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    ASSERT_TRUE(connection->write_all("hello", deadline));
    std::string reply(11, '\0');
    ASSERT_TRUE(connection->read_exact(reply.data(), reply.size(), deadline));
    EXPECT_EQ(reply, "hello-reply");

    // The server is silent now: the read ends at its deadline.
    ASSERT_EQ(::WaitForSingleObject(answered, 30'000), WAIT_OBJECT_0);
    char more = 0;
    auto silent = connection->read_exact(&more, 1, std::chrono::steady_clock::now() + 50ms);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), std::errc::timed_out);

    ::SetEvent(may_close);
    serving.join();
    auto gone = connection->read_exact(&more, 1, std::chrono::steady_clock::now() + 30s);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), std::errc::broken_pipe);
    ::CloseHandle(answered);
    ::CloseHandle(may_close);
}

}  // namespace
