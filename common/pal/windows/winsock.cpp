#include "winsock.hpp"

namespace pal::windows {

bool start_winsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::error_code last_socket_error() { return {::WSAGetLastError(), std::system_category()}; }

}  // namespace pal::windows
