// Test-only: a local program that serves the service's pipe name itself, as
// an attacker would, with an access list that lets anyone in. It answers
// each request with a status claiming that nothing is locked, and reports
// every connection on standard output with the bytes it received, so a test
// sees which connections reached it and what they gave away.
//
// Usage: pipe_impostor.exe \\.\pipe\NAME
// Prints "serving PID" once the name is held, then one line
// "connection N: BYTES bytes" per client. Runs until it is ended.

#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr char claimed_status[] = R"({"type":"status","lock_active":false})";

// The request's bytes until the client closes, answering a whole frame.
std::size_t serve(HANDLE pipe) {
    std::string received;
    char buffer[4096];
    DWORD read = 0;
    bool answered = false;
    while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        received.append(buffer, read);
        if (answered || received.size() < 4) continue;
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(received[i]);
        if (received.size() < 4 + std::size_t{length}) continue;
        const std::uint32_t size = sizeof claimed_status - 1;
        const unsigned char prefix[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8), 0, 0};
        DWORD written = 0;
        ::WriteFile(pipe, prefix, sizeof prefix, &written, nullptr);
        ::WriteFile(pipe, claimed_status, size, &written, nullptr);
        answered = true;
    }
    return received.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_impostor.exe PIPE-NAME\n");
        return 2;
    }
    PSECURITY_DESCRIPTOR everyone = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1, &everyone, nullptr)) {
        std::fprintf(stderr, "cannot build the access list: error %lu\n", ::GetLastError());
        return 1;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone, FALSE};
    const HANDLE pipe = ::CreateNamedPipeW(argv[1], PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                           PIPE_UNLIMITED_INSTANCES, 65'536, 65'536, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot serve the pipe: error %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("serving %lu\n", ::GetCurrentProcessId());
    std::fflush(stdout);
    for (unsigned connection = 1;; ++connection) {
        if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
            std::fprintf(stderr, "cannot wait for a client: error %lu\n", ::GetLastError());
            return 1;
        }
        const std::size_t received = serve(pipe);
        std::printf("connection %u: %zu bytes\n", connection, received);
        std::fflush(stdout);
        ::DisconnectNamedPipe(pipe);
    }
}
