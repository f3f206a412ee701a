#pragma once
// The real windows: Win32 windows holding WebView2 views. Window `main` shows
// the embedded front end on the program's own scheme, never leaves it, and
// alone gets the bridge; every other window shows an outside address without
// it. The views come once the runtime's environment is ready; a window
// created before that gets its view then.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "bridge/page_bridge.hpp"
#include "core/app_context.hpp"
#include "core/event_loop.hpp"
#include "webview2_api.hpp"
#include "window/window_host.hpp"

namespace winhost {

class Win32WindowHost : public shell::WindowHost {
public:
    // `data_folder`: the application data folder, where the runtime keeps
    // the views' data (its folder EBWebView).
    Win32WindowHost(shell::EventLoop& loop, const shell::AppContext& context,
                    const std::optional<std::filesystem::path>& data_folder);
    ~Win32WindowHost() override;

    // Where the calls of window `main`'s page go.
    void on_page_call(std::function<void(shell::PageCall)> handler) { page_call_ = std::move(handler); }

    std::expected<void, std::string> create(const shell::WindowSettings& settings, const std::string& url) override;
    bool exists(std::string_view label) override;
    std::vector<std::string> labels() override;
    std::expected<void, std::string> show(std::string_view label) override;
    std::expected<void, std::string> unminimize(std::string_view label) override;
    std::expected<void, std::string> focus(std::string_view label) override;
    std::expected<void, std::string> toggle_maximize(std::string_view label) override;
    std::expected<void, std::string> navigate(std::string_view label, const std::string& url) override;
    std::optional<shell::WindowState> state(std::string_view label) override;

    struct Window;

private:
    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
    Window* find(std::string_view label);
    void forget(Window* window);
    void environment_ready(std::expected<webview2::Environment*, std::string> environment);
    void attach_view(Window& window);
    void view_ready(Window& window, webview2::Controller* controller);
    void serve_own_page(webview2::WebResourceRequestedEventArgs* args);
    void page_message(webview2::WebView* view, webview2::WebMessageReceivedEventArgs* args);

    shell::EventLoop& loop_;
    shell::AppContext context_;
    webview2::Environment* environment_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::function<void(shell::PageCall)> page_call_;
};

}  // namespace winhost
