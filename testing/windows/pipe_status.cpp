// Asks the service for its status over its named pipe as the desktop app
// does (its pipe client, which refuses a server that is not the service),
// and prints the reply, or the error on standard error. Exit code 0 when a
// status reply came, 1 otherwise. The service and installer tests use it to
// see that the service started by the service manager answers.

#include <chrono>
#include <cstdio>
#include <utility>

#include "json/writer.hpp"
#include "pipe/daemon_request.hpp"

int main() {
    json::Value request = json::Object{};
    request.set("type", "get_status");
    auto reply = shell::send_daemon_request(std::move(request), std::chrono::seconds(30));
    if (!reply) {
        std::fprintf(stderr, "%s\n", reply.error().c_str());
        return 1;
    }
    std::printf("%s\n", json::write(*reply, json::Layout::compact, json::KeyOrder::ascending).c_str());
    const json::Value* type = reply->is_object() ? reply->find("type") : nullptr;
    return type != nullptr && type->is_string() && type->as_string() == "status" ? 0 : 1;
}
