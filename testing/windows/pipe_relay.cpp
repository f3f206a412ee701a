// Test-only: lets tests running on the Linux side of Wine reach a Windows
// named pipe. Listens on 127.0.0.1 at a port the system picks and prints
// "port N" as its first line; for each TCP connection it opens the pipe named
// on its command line (waiting, as the desktop app does, while every instance
// is busy: the moment between a client's connection and the server's next
// instance), sends the one byte "+" once the pipe is open, then
// copies bytes both ways until either side closes, and closes the other. A
// pipe that cannot be opened closes the TCP connection without the byte, so
// the client tells a pipe that would not open from one that closed later.
//
// Usage: pipe_relay.exe \\.\pipe\NAME

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "open_busy_pipe.hpp"

namespace {

HANDLE open_pipe(const std::wstring& pipe_name) {
    const HANDLE pipe = open_busy_pipe(pipe_name.c_str(), GENERIC_READ | FILE_WRITE_DATA, FILE_FLAG_OVERLAPPED);
    if (pipe == INVALID_HANDLE_VALUE) std::fprintf(stderr, "cannot open the pipe: error %lu\n", ::GetLastError());
    return pipe;
}

// One overlapped transfer on the pipe, waited for; bytes moved, 0 at the end.
template <class Start>
DWORD pipe_transfer(HANDLE pipe, Start start) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD moved = 0;
    if (start(&overlapped) || ::GetLastError() == ERROR_IO_PENDING) {
        if (!::GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) moved = 0;
    }
    ::CloseHandle(overlapped.hEvent);
    return moved;
}

void copy_socket_to_pipe(SOCKET socket, HANDLE pipe) {
    char buffer[65'536];
    for (;;) {
        const int received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received <= 0) return;
        for (int done = 0; done < received;) {
            const DWORD written = pipe_transfer(pipe, [&](OVERLAPPED* overlapped) {
                return ::WriteFile(pipe, buffer + done, static_cast<DWORD>(received - done), nullptr, overlapped) != 0;
            });
            if (written == 0) return;
            done += static_cast<int>(written);
        }
    }
}

void copy_pipe_to_socket(HANDLE pipe, SOCKET socket) {
    char buffer[65'536];
    for (;;) {
        const DWORD read = pipe_transfer(pipe, [&](OVERLAPPED* overlapped) {
            return ::ReadFile(pipe, buffer, sizeof buffer, nullptr, overlapped) != 0;
        });
        if (read == 0) return;
        for (DWORD done = 0; done < read;) {
            const int sent = ::send(socket, buffer + done, static_cast<int>(read - done), 0);
            if (sent <= 0) return;
            done += static_cast<DWORD>(sent);
        }
    }
}

void relay(SOCKET socket, std::wstring pipe_name) {
    const HANDLE pipe = open_pipe(pipe_name);
    if (pipe == INVALID_HANDLE_VALUE) {
        ::closesocket(socket);
        return;
    }
    if (::send(socket, "+", 1, 0) != 1) {
        ::CloseHandle(pipe);
        ::closesocket(socket);
        return;
    }
    // Whichever direction ends first wakes the other.
    std::thread upstream([&] {
        copy_socket_to_pipe(socket, pipe);
        // What the client sent before it left reaches the service first.
        ::FlushFileBuffers(pipe);
        ::CancelIoEx(pipe, nullptr);
    });
    copy_pipe_to_socket(pipe, socket);
    ::shutdown(socket, SD_BOTH);
    ::CancelIoEx(pipe, nullptr);
    upstream.join();
    ::CloseHandle(pipe);
    ::closesocket(socket);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_relay.exe PIPE-NAME\n");
        return 2;
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    WSADATA wsa{};
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::fprintf(stderr, "cannot listen: %d\n", ::WSAGetLastError());
        return 1;
    }
    std::printf("port %u\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const SOCKET client = ::accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) return 1;
        std::thread(relay, client, std::wstring(argv[1])).detach();
    }
}
