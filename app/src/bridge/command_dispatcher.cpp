#include "bridge/command_dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "pages/browser.hpp"
#include "pages/protection_page.hpp"
#include "pipe/daemon_request.hpp"
#include "reports/report_export.hpp"
#include "session/secure_session.hpp"
#include "session/sign_in.hpp"

namespace shell {
namespace {

// Reads one argument of the call, or gives the bridge's argument error.
template <class T>
std::expected<T, std::string> argument(const CommandCall& call, std::string_view key) {
    const auto refuse = [&](const std::string& reason) {
        return std::unexpected("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason);
    };
    if (std::holds_alternative<RawPayload>(call.arguments)) {
        return refuse("command " + call.name + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    const json::Value* member = std::get<json::Value>(call.arguments).find(key);
    if (member == nullptr) return refuse("command " + call.name + " missing required key " + std::string(key));
    auto value = json::from_value<T>(*member);
    if (!value) return refuse(value.error().message);
    return std::move(*value);
}

Answer null_or_error(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return json::Value{};
}

template <class T>
Answer value_or_error(std::expected<T, std::string> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return json::Value(std::move(*result));
}

// Runs `body` on the blocking pool and answers with what it gives; a body
// that throws is answered with the failure's description.
template <class Body>
void answer_from_blocking_pool(Application& app, std::shared_ptr<CommandCall> call, Body body) {
    app.spawn_blocking([call = std::move(call), body = std::move(body)]() mutable {
        Answer answer;
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = std::unexpected(std::string("task failed: ") + e.what());
        }
        call->respond(std::move(answer));
    });
}

// --- spawned commands: each runs as a task that reads its arguments ---

void daemon_send(Application& app, std::shared_ptr<CommandCall> call) {
    auto request = argument<json::Value>(*call, "request");
    if (!request) return call->respond(std::unexpected(request.error()));
    answer_from_blocking_pool(app, call, [request = std::move(*request)]() mutable -> Answer {
        return send_daemon_request(std::move(request));
    });
}

void oauth_begin_command(Application& app, std::shared_ptr<CommandCall> call) {
    auto backend = argument<std::string>(*call, "backend");
    if (!backend) return call->respond(std::unexpected(backend.error()));
    answer_from_blocking_pool(app, call, [backend = std::move(*backend)] { return value_or_error(oauth_begin(backend)); });
}

void oauth_poll_command(Application& app, std::shared_ptr<CommandCall> call) {
    auto backend = argument<std::string>(*call, "backend");
    if (!backend) return call->respond(std::unexpected(backend.error()));
    auto state = argument<std::string>(*call, "state");
    if (!state) return call->respond(std::unexpected(state.error()));
    answer_from_blocking_pool(app, call, [backend = std::move(*backend), state = std::move(*state)] {
        return oauth_poll(backend, state);
    });
}

void open_url(Application&, std::shared_ptr<CommandCall> call) {
    auto url = argument<std::string>(*call, "url");
    if (!url) return call->respond(std::unexpected(url.error()));
    call->respond(null_or_error(open_in_browser(*url)));
}

void focus_main_window(Application& app, std::shared_ptr<CommandCall> call) {
    app.show_main_window();
    call->respond(json::Value{});
}

void show_protection_page(Application& app, std::shared_ptr<CommandCall> call) {
    auto url = argument<std::string>(*call, "url");
    if (!url) return call->respond(std::unexpected(url.error()));
    if (!is_protection_page_url(*url)) return call->respond(std::unexpected("invalid protection page URL"));
    call->respond(null_or_error(app.open_protection_page(*url)));
}

// --- inline commands: run on the caller's thread ---

Answer save_report_export_command(Application&, const CommandCall& call) {
    auto filename = argument<std::string>(call, "filename");
    if (!filename) return std::unexpected(filename.error());
    auto mime_type = argument<std::string>(call, "mimeType");
    if (!mime_type) return std::unexpected(mime_type.error());
    auto base64 = argument<std::string>(call, "base64");
    if (!base64) return std::unexpected(base64.error());
    return value_or_error(save_report_export(*filename, *mime_type, *base64));
}

Answer secure_session_save_command(Application&, const CommandCall& call) {
    auto session = argument<SecureSession>(call, "session");
    if (!session) return std::unexpected(session.error());
    return null_or_error(secure_session_save(*session));
}

Answer secure_session_load_command(Application&, const CommandCall&) {
    auto session = secure_session_load();
    if (!session) return std::unexpected(session.error());
    if (!*session) return json::Value{};
    return json::to_value(**session);
}

Answer secure_session_clear_command(Application&, const CommandCall&) { return null_or_error(secure_session_clear()); }

Answer secure_session_cleanup_legacy_command(Application&, const CommandCall&) {
    return null_or_error(secure_session_cleanup_legacy());
}

Answer startup_update_status(Application& app, const CommandCall&) { return json::to_value(app.startup_update_status()); }

using SpawnedBody = void (*)(Application&, std::shared_ptr<CommandCall>);
using InlineBody = Answer (*)(Application&, const CommandCall&);

struct Command {
    std::string_view name;
    SpawnedBody spawned = nullptr;
    InlineBody run_inline = nullptr;
};

constexpr std::array<Command, 12> commands{{
    {"daemon_send", daemon_send},
    {"oauth_begin", oauth_begin_command},
    {"oauth_poll", oauth_poll_command},
    {"open_url", open_url},
    {"focus_main_window", focus_main_window},
    {"show_protection_page", show_protection_page},
    {"save_report_export", nullptr, save_report_export_command},
    {"secure_session_save", nullptr, secure_session_save_command},
    {"secure_session_load", nullptr, secure_session_load_command},
    {"secure_session_clear", nullptr, secure_session_clear_command},
    {"secure_session_cleanup_legacy", nullptr, secure_session_cleanup_legacy_command},
    {"startup_update_status", nullptr, startup_update_status},
}};

}  // namespace

bool dispatch_app_command(Application& app, CommandCall& call) {
    const auto command = std::ranges::find(commands, std::string_view(call.name), &Command::name);
    if (command == commands.end()) return false;
    if (command->run_inline != nullptr) {
        call.respond(command->run_inline(app, call));
        return true;
    }
    auto shared = std::make_shared<CommandCall>(std::move(call));
    app.spawn([&app, body = command->spawned, shared]() mutable { body(app, std::move(shared)); });
    return true;
}

void invoke_command(Application& app, CommandCall call) {
    if (dispatch_app_command(app, call)) return;
    call.respond(std::unexpected("Command " + call.name + " not found"));
}

}  // namespace shell
