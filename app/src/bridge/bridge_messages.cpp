#include "bridge/bridge_messages.hpp"

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace shell {

std::expected<BridgeRequest, MalformedBridgeCall> parse_bridge_request(std::string_view message) {
    const auto parsed = json::parse(message);
    if (!parsed || !parsed->is_object()) return std::unexpected(MalformedBridgeCall{std::nullopt, "malformed bridge call"});
    const json::Value* id = parsed->find("id");
    if (id == nullptr || !id->is_int()) return std::unexpected(MalformedBridgeCall{std::nullopt, "malformed bridge call"});
    const json::Value* name = parsed->find("name");
    const json::Value* args = parsed->find("args");
    if (name == nullptr || !name->is_string() || args == nullptr) {
        return std::unexpected(MalformedBridgeCall{id->as_int(), "malformed bridge call"});
    }
    return BridgeRequest{id->as_int(), name->as_string(), *args};
}

std::string bridge_answer(std::int64_t id, const Answer& answer) {
    json::Value message = json::Object{};
    message.set("id", id);
    if (answer) {
        message.set("ok", *answer);
    } else {
        message.set("error", answer.error());
    }
    return json::write(message, json::Layout::compact, json::KeyOrder::as_held);
}

}  // namespace shell
