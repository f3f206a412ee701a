#pragma once
// The bridge's messages where the webview carries only one-way messages
// (WebView2's web messages): the page numbers each call, and the host's
// answer names that number. A call is {"id": n, "name": text, "args": {...}};
// an answer is {"id": n, "ok": value} or {"id": n, "error": text}.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_call.hpp"
#include "json/value.hpp"

namespace shell {

struct BridgeRequest {
    std::int64_t id = 0;
    std::string name;
    json::Value args;
};

// The call in `message`, or "malformed bridge call" (with the call's id when
// it has a usable one, so that the page's promise is still rejected).
struct MalformedBridgeCall {
    std::optional<std::int64_t> id;
    std::string text;
};
std::expected<BridgeRequest, MalformedBridgeCall> parse_bridge_request(std::string_view message);

// The JSON text that answers call `id`.
std::string bridge_answer(std::int64_t id, const Answer& answer);

}  // namespace shell
