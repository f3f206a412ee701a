#include <sys/socket.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "../pipe_server.hpp"
#include "../read_file.hpp"

namespace pal {
namespace {

// The login manager's record of the first seat: `NAME=value` lines.
std::filesystem::path seat_record_path() {
    const char* override_path = std::getenv("VELBROOK_DESKTOP_SEAT_FILE");
    if (override_path != nullptr && *override_path != '\0') return override_path;
    return "/run/systemd/seats/seat0";
}

// The user the record names as the seat's active one.
std::optional<std::uint32_t> active_seat_user() {
    const auto record = read_whole_file(seat_record_path());
    if (!record) return std::nullopt;
    constexpr std::string_view key = "ACTIVE_UID=";
    std::string_view rest = *record;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with(key)) continue;
        const std::string_view digits = line.substr(key.size());
        std::uint32_t user = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), user);
        if (digits.empty() || error != std::errc{} || stop != digits.data() + digits.size()) return std::nullopt;
        return user;
    }
    return std::nullopt;
}

}  // namespace

bool pipe_client_is_desktop_user(NativeHandle client) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    const auto active = active_seat_user();
    return active && *active == peer.uid;
}

}  // namespace pal
