/*
 * Tests the pipe client against servers made directly with the Windows pipe calls in the same
 * process. The client calls take no pipe name, so each test constructs its PipeName before it
 * makes a server or opens a connection. Servers have a single instance, which one open connection
 * is enough to keep busy. Where a client needs an answer, a second thread plays the server, and
 * the test joins it before closing what they share.
 */
#include "pal/pipe_client.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_pipe_name.hpp"

namespace {

using namespace std::chrono_literals;

using PipeName = TestPipeName;

// A pipe server of at most `instances` instances, the first one made here.
HANDLE make_server(const PipeName& name, DWORD instances = 1) {
    // Without the overlapped flag, connecting, reading and writing on this handle block the
    // calling thread, so a server that answers needs a thread of its own.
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
    // A new instance can be opened as soon as it exists, without ConnectNamedPipe, so this
    // connection takes the only one.
    auto first = pal::open_pipe();
    ASSERT_TRUE(first) << first.error().code.message();
    auto second = pal::open_pipe();
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().busy);
    ::CloseHandle(server);
}

TEST(PipeClient, BusyPipeFailsWithTheBusyErrorOnceTheDeadlineHasPassed) {
    const PipeName name("busy-deadline");
    const HANDLE server = make_server(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    auto holder = pal::open_pipe();
    ASSERT_TRUE(holder) << holder.error().code.message();
    // The deadline is the present moment and holder keeps the instance, so the call must give up
    // and report busy, not a time-out.
    auto waited = pal::open_pipe_when_free(std::chrono::steady_clock::now(), 15ms);
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().busy);
    ::CloseHandle(server);
}

// Many clients wait at once for the pipe's only instance; the server frees it
// for one client after another, and every client gets its turn.
TEST(PipeClient, ManyClientsWaitingForABusyPipeEachGetTheFreedInstance) {
    const PipeName name("busy-many");
    const HANDLE server = make_server(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Optional, so that the test can close this connection at a chosen moment, once the clients
    // and the server thread have been started.
    std::optional<pal::PipeConnection> holder;
    {
        auto opened = pal::open_pipe();
        ASSERT_TRUE(opened) << opened.error().code.message();
        holder.emplace(std::move(*opened));
    }

    constexpr int waiting = 8;
    std::atomic<int> served{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < waiting; ++i) {
        clients.emplace_back([&] {
            auto connection = pal::open_pipe_when_free(std::chrono::steady_clock::now() + 60s, 15ms);
            char turn = 0;
            if (connection && connection->read_exact(&turn, 1, std::chrono::steady_clock::now() + 60s)) {
                ++served;
            } else {
                ++failed;
            }
        });
    }
    // Each connection in turn is given a byte and, once its client has
    // closed, the instance goes to the next one. The holder's turn comes first.
    std::thread serving([&] {
        // With 8 waiting clients, i runs from 0 to 8, nine turns; turn 0 is the holder's, which is
        // already connected and so skips ConnectNamedPipe.
        for (int i = 0; i <= waiting; ++i) {
            // ERROR_PIPE_CONNECTED comes with a zero return although a client is there, so only
            // other errors end the thread.
            if (i > 0 && !::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
            DWORD n = 0;
            ::WriteFile(server, "t", 1, &n, nullptr);
            char ignored = 0;
            // Clients send nothing, so this read blocks until the client closes and then fails.
            // Disconnecting sooner could discard the byte before the client has read it.
            while (::ReadFile(server, &ignored, 1, &n, nullptr)) {
            }
            ::DisconnectNamedPipe(server);
        }
    });
    holder.reset();
    // Joined before failed is read below, so that its count is final.
    for (auto& client : clients) client.join();
    // A client that gave up leaves its turn to a stand-in, so the server ends.
    for (int i = 0; i < failed; ++i) (void)pal::open_pipe_when_free(std::chrono::steady_clock::now() + 60s, 15ms);
    serving.join();
    EXPECT_EQ(served.load(), waiting);
    ::CloseHandle(server);
}

TEST(PipeClient, RoundTripThenDeadlineThenServerGone) {
    const PipeName name("round-trip");
    const HANDLE server = make_server(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // answered tells the test that the server has finished replying; may_close keeps the server's
    // end open until the silent read has timed out.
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
    // The 5 bytes of "hello" and the 6 of "-reply" make the 11 that read_exact must fill.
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
    // After the join the server's end is surely closed, so the broken pipe should end this read,
    // not its deadline.
    auto gone = connection->read_exact(&more, 1, std::chrono::steady_clock::now() + 30s);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), std::errc::broken_pipe);
    ::CloseHandle(answered);
    ::CloseHandle(may_close);
}

}  // namespace
