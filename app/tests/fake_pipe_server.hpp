#pragma once
// A stand-in for the service's end of the pipe: listens where the shell
// connects, records each request frame and answers with scripted bytes.
// On Linux a Unix socket where the shell connects; on Windows a named pipe
// of the test's own (test builds take its name from VELBROOK_TEST_PIPE_NAME).

#ifdef _WIN32
#include <windows.h>

#include "pal/pipe_server.hpp"
#else
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pal/pipe_client.hpp"

namespace shell::testing {

// `body` framed as the pipe carries it.
inline std::string frame(std::string_view body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                    static_cast<char>(n >> 24)};
    return out + std::string(body);
}

#ifdef _WIN32
class FakePipeServer {
public:
    struct Script {
        std::string reply;          // raw bytes written after the request was read
        bool hold_open = false;     // keep the connection until the server ends
    };

    FakePipeServer() : name_(next_name()), stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        ::_putenv_s("VELBROOK_TEST_PIPE_NAME", name_.c_str());
        waiting_ = new_instance();
    }

    ~FakePipeServer() {
        ::SetEvent(stop_);
        if (worker_.joinable()) worker_.join();
        if (waiting_ != INVALID_HANDLE_VALUE) ::CloseHandle(waiting_);
        ::CloseHandle(stop_);
        ::_putenv_s("VELBROOK_TEST_PIPE_NAME", "");
    }

    // Serves `connections` connections in turn, each by the same script; the
    // next instance waits before a connection is served, as the service's do.
    void serve(Script script, int connections = 1) {
        worker_ = std::thread([this, script = std::move(script), connections] {
            for (int i = 0; i < connections; ++i) {
                HANDLE client = waiting_;
                if (!wait_io(client, [&](OVERLAPPED* o) { return ::ConnectNamedPipe(client, o) != 0; }, nullptr) &&
                    ::GetLastError() != ERROR_PIPE_CONNECTED) {
                    return;
                }
                waiting_ = new_instance();
                requests_.push_back(read_frame(client));
                write_all(client, script.reply);
                if (script.hold_open) ::WaitForSingleObject(stop_, INFINITE);
                ::FlushFileBuffers(client);
                ::DisconnectNamedPipe(client);
                ::CloseHandle(client);
            }
        });
    }

    // The raw request frames received; read after the client call returned.
    const std::vector<std::string>& requests() const { return requests_; }

private:
    static std::string next_name() {
        static std::atomic<int> count{0};
        return "\\\\.\\pipe\\velbrook-app-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(count++);
    }

    static HANDLE new_instance() {
        auto instance = pal::create_pipe_instance(nullptr, pal::PipeInstance::further);
        if (!instance) throw std::runtime_error("fake pipe server cannot make an instance");
        return reinterpret_cast<HANDLE>(*instance);
    }

    // One overlapped operation, waited for at most ten seconds or until the
    // server ends; false when it failed, timed out or was stopped.
    template <class Start>
    bool wait_io(HANDLE pipe, Start start, DWORD* moved) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool done = start(&overlapped);
        if (!done && ::GetLastError() == ERROR_IO_PENDING) {
            const HANDLE events[] = {overlapped.hEvent, stop_};
            if (::WaitForMultipleObjects(2, events, FALSE, 10'000) != WAIT_OBJECT_0) ::CancelIoEx(pipe, &overlapped);
            DWORD bytes = 0;
            done = ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE) != 0;
            if (moved != nullptr) *moved = bytes;
        } else if (done && moved != nullptr) {
            ::GetOverlappedResult(pipe, &overlapped, moved, TRUE);
        }
        const DWORD error = ::GetLastError();
        ::CloseHandle(overlapped.hEvent);
        ::SetLastError(error);
        return done;
    }

    std::string read_frame(HANDLE pipe) {
        std::string frame;
        std::size_t wanted = 4;
        char buffer[65536];
        while (frame.size() < wanted) {
            DWORD n = 0;
            const DWORD size = static_cast<DWORD>(std::min(sizeof buffer, wanted - frame.size()));
            if (!wait_io(pipe, [&](OVERLAPPED* o) { return ::ReadFile(pipe, buffer, size, nullptr, o) != 0; }, &n) ||
                n == 0) {
                break;
            }
            frame.append(buffer, n);
            if (frame.size() == 4) {
                std::uint32_t length = 0;
                for (int k = 3; k >= 0; --k) length = (length << 8) | static_cast<unsigned char>(frame[k]);
                wanted = 4 + length;
            }
        }
        return frame;
    }

    void write_all(HANDLE pipe, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD n = 0;
            const DWORD size = static_cast<DWORD>(bytes.size() - done);
            if (!wait_io(pipe, [&](OVERLAPPED* o) { return ::WriteFile(pipe, bytes.data() + done, size, nullptr, o) != 0; },
                         &n) ||
                n == 0) {
                return;
            }
            done += n;
        }
    }

    std::string name_;
    HANDLE stop_;
    HANDLE waiting_ = INVALID_HANDLE_VALUE;
    std::thread worker_;
    std::vector<std::string> requests_;
};
#else
class FakePipeServer {
public:
    // What the server does with one connection.
    struct Script {
        std::string reply;          // raw bytes written after the request was read
        bool hold_open = false;     // keep the connection until the server ends
    };

    explicit FakePipeServer(int backlog = 8) {
        const std::string path = pal::pipe_socket_path().string();
        std::filesystem::create_directories(pal::pipe_socket_path().parent_path());
        std::filesystem::remove(path);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, backlog) != 0) {
            throw std::runtime_error("fake pipe server cannot listen");
        }
        bound_waits(listener_);
    }

    ~FakePipeServer() {
        release_.set_value();
        ::shutdown(listener_, SHUT_RDWR);  // wakes a pending accept
        if (worker_.joinable()) worker_.join();
        ::close(listener_);
    }

    // Serves `connections` connections in turn, each by the same script.
    void serve(Script script, int connections = 1) {
        worker_ = std::thread([this, script = std::move(script), connections] {
            for (int i = 0; i < connections; ++i) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) return;
                bound_waits(client);
                requests_.push_back(read_frame(client));
                write_all(client, script.reply);
                if (script.hold_open) released_.wait();
                ::close(client);
            }
        });
    }

    int listener() const { return listener_; }

    // The raw request frames received; read after the client call returned.
    const std::vector<std::string>& requests() const { return requests_; }

private:
    // No accept or read of a failing test waits for ever.
    static void bound_waits(int fd) {
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    static std::string read_frame(int fd) {
        std::string frame;
        std::size_t wanted = 4;
        char buffer[65536];
        while (frame.size() < wanted) {
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, wanted - frame.size()));
            if (n <= 0) break;
            frame.append(buffer, static_cast<std::size_t>(n));
            if (frame.size() == 4) {
                std::uint32_t length = 0;
                for (int k = 3; k >= 0; --k) length = (length << 8) | static_cast<unsigned char>(frame[k]);
                wanted = 4 + length;
            }
        }
        return frame;
    }

    static void write_all(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    int listener_ = -1;
    std::thread worker_;
    std::vector<std::string> requests_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

#endif

}  // namespace shell::testing
