#include "pipe/daemon_request.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "ipc/frame.hpp"
#include "ipc/pipe_name.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "pal/pipe_client.hpp"
#include "text/unicode.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

constexpr auto busy_retry_interval = 15ms;
constexpr auto busy_retry_window = 1s;

// The token the service wrote at its last start, read anew for every request.
// Without `ProgramData` (or with one that is not UTF-8) there is no token and
// no fallback folder.
std::optional<std::string> read_capability_token() {
    const char* program_data = std::getenv("ProgramData");
    if (program_data == nullptr || !text::is_valid_utf8(program_data)) return std::nullopt;
    std::ifstream in(std::filesystem::path(program_data) / "Velbrook" / "ipc_token", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    const std::string text = content.str();
    if (!text::is_valid_utf8(text)) return std::nullopt;
    const std::string_view token = text::trim_unicode(text);
    if (token.empty()) return std::nullopt;
    return std::string(token);
}

// The deadline is the client's own, so its text is too: Windows' C runtime
// has no description of ETIMEDOUT ("Unknown error").
std::string description(const std::error_code& code) {
    return code == std::errc::timed_out ? "Connection timed out" : code.message();
}

std::string unreachable(const std::error_code& code) {
    return "cannot reach daemon at " + std::string(ipc::pipe_name) + ": " + description(code);
}

// Opens the pipe, retrying every 15 ms for up to a second while every
// instance is busy; any other failure ends at once. Nothing, the token
// least of all, goes to a server that is not the service.
std::expected<pal::PipeConnection, std::string> connect() {
    auto opened = pal::open_pipe_when_free(std::chrono::steady_clock::now() + busy_retry_window, busy_retry_interval);
    if (!opened) return std::unexpected(unreachable(opened.error().code));
    if (auto checked = pal::check_pipe_server(*opened); !checked) return std::unexpected(checked.error());
    return std::move(*opened);
}

// A transfer that ran out of time reads like an unreachable service.
std::string transfer_failure(std::string_view prefix, const std::error_code& code) {
    if (code == std::errc::timed_out) return unreachable(code);
    return std::string(prefix) + code.message();
}

}  // namespace

std::expected<json::Value, std::string> send_daemon_request(json::Value request,
                                                            std::chrono::milliseconds reply_limit) {
    if (request.is_object()) {
        if (auto token = read_capability_token()) request.set("token", std::move(*token));
    }
    const std::string body = json::write(request, json::Layout::compact, json::KeyOrder::ascending);
    if (!ipc::frame_length_valid(body.size())) return std::unexpected("request size out of range: " + std::to_string(body.size()));

    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    const auto deadline = std::chrono::steady_clock::now() + reply_limit;

    if (auto written = connection->write_all(ipc::encode_frame(body), deadline); !written) {
        return std::unexpected(transfer_failure("write failed: ", written.error()));
    }
    ipc::LengthPrefix prefix{};
    if (auto read = connection->read_exact(reinterpret_cast<char*>(prefix.data()), prefix.size(), deadline); !read) {
        return std::unexpected(transfer_failure("read failed: ", read.error()));
    }
    const std::uint32_t length = ipc::decode_length(prefix);
    if (!ipc::frame_length_valid(length)) return std::unexpected("invalid response length: " + std::to_string(length));
    std::string reply(length, '\0');
    if (auto read = connection->read_exact(reply.data(), reply.size(), deadline); !read) {
        return std::unexpected(transfer_failure("read failed: ", read.error()));
    }
    auto value = json::parse(reply);
    if (!value) return std::unexpected(value.error().text());
    return std::move(*value);
}

}  // namespace shell
