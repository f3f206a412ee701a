#include "bridge/page_bridge.hpp"

#include "bridge/command_dispatcher.hpp"
#include "bridge/framework_commands.hpp"

namespace shell {

bool is_own_page(std::string_view url) {
    if (!url.starts_with(own_origin)) return false;
    const std::string_view rest = url.substr(own_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void handle_page_call(Application& app, WindowHost& windows, PageCall call) {
    CommandCall& command = call.command;
    if (call.window_label != main_window.label || !is_own_page(call.page_url)) {
        return command.respond(std::unexpected("the desktop bridge serves only the application's own pages"));
    }
    if (!is_framework_command(command.name)) return invoke_command(app, std::move(command));
    static const json::Value no_arguments = json::Object{};
    const json::Value* arguments = std::get_if<json::Value>(&command.arguments);
    command.respond(run_framework_command(windows, command.name, arguments != nullptr ? *arguments : no_arguments));
}

}  // namespace shell
