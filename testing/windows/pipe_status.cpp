// Asks the service for its status over its named pipe, as any local program
// may (the status needs no token), and prints the reply. Exit code 0 when a
// status reply came, 1 otherwise. The service and installer tests use it to
// see that the service started by the service manager answers.

#include <chrono>
#include <cstdio>
#include <string>

#include "ipc/frame.hpp"
#include "json/reader.hpp"
#include "pal/pipe_client.hpp"

int main() {
    auto connection = pal::open_pipe();
    if (!connection) {
        std::fprintf(stderr, "no pipe: %s\n", connection.error().code.message().c_str());
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (!connection->write_all(ipc::encode_frame(R"({"type":"get_status"})"), deadline)) return 1;
    ipc::LengthPrefix prefix{};
    if (!connection->read_exact(reinterpret_cast<char*>(prefix.data()), prefix.size(), deadline)) return 1;
    const std::uint32_t length = ipc::decode_length(prefix);
    if (!ipc::frame_length_valid(length)) return 1;
    std::string reply(length, '\0');
    if (!connection->read_exact(reply.data(), reply.size(), deadline)) return 1;
    std::printf("%s\n", reply.c_str());
    const auto value = json::parse(reply);
    const json::Value* type = value && value->is_object() ? value->find("type") : nullptr;
    return type != nullptr && type->is_string() && type->as_string() == "status" ? 0 : 1;
}
