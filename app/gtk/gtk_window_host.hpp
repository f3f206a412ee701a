#pragma once
// The real windows: GTK windows holding WebKitGTK views. Window `main` shows
// the embedded front end on the program's own scheme and alone gets the
// bridge; every other window shows an outside address without it.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/page_bridge.hpp"
#include "core/app_context.hpp"
#include "core/event_loop.hpp"
#include "test_hosts/recording_hosts.hpp"
#include "test_hosts/scripted_window_host.hpp"
#include "window/window_host.hpp"

namespace desktop {

class GtkWindowHost : public shell::WindowHost, public shell::ScriptedWindowHost {
public:
    // `data_folder`: the application data folder, which holds the webview's
    // data; without one the webview keeps its data in memory only.
    GtkWindowHost(shell::EventLoop& loop, const shell::AppContext& context,
                  const std::optional<std::filesystem::path>& data_folder);
    ~GtkWindowHost() override;

    // Where the calls of window `main`'s page go.
    void on_page_call(std::function<void(shell::PageCall)> handler) { page_call_ = std::move(handler); }
    // Test builds: window and bridge events for the test control.
    void on_event(shell::EventSink sink) { sink_ = std::move(sink); }

    std::expected<void, std::string> create(const shell::WindowSettings& settings, const std::string& url) override;
    bool exists(std::string_view label) override;
    std::vector<std::string> labels() override;
    std::expected<void, std::string> show(std::string_view label) override;
    std::expected<void, std::string> unminimize(std::string_view label) override;
    std::expected<void, std::string> focus(std::string_view label) override;
    std::expected<void, std::string> toggle_maximize(std::string_view label) override;
    std::expected<void, std::string> navigate(std::string_view label, const std::string& url) override;
    std::optional<shell::WindowState> state(std::string_view label) override;

    // Test builds.
    void evaluate(std::string_view label, const std::string& script,
                  std::function<void(std::expected<std::string, std::string>)> done) override;
    void snapshot(std::string_view label, const std::string& path,
                  std::function<void(std::expected<void, std::string>)> done) override;

    struct Window;

private:
    Window* find(std::string_view label);
    void emit(json::Value event);
    void forget(Window* window);
    void page_call(const std::string& message, WebKitScriptMessageReply* reply, JSCContext* context);
    WebKitUserContentManager* bridge_content();

    shell::EventLoop& loop_;
    shell::AppContext context_;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::function<void(shell::PageCall)> page_call_;
    shell::EventSink sink_;

    friend struct GtkWindowHostCallbacks;
};

}  // namespace desktop
