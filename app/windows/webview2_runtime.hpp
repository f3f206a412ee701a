#pragma once
// Finds the installed WebView2 runtime (the shared, evergreen one) and
// creates a WebView2 environment from it, with the browser arguments and the
// program's own scheme that every window of the program gets.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "webview2_api.hpp"

namespace winhost {

// The browser arguments every webview of the program runs with.
inline constexpr const wchar_t* browser_arguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-http-cache";

// The runtime's library, from the runtime's registration (per machine first,
// then per user); why not when none is installed.
std::expected<std::filesystem::path, std::string> find_webview2_runtime();

// Starts creating the environment; `done` runs on this thread's message loop
// with the environment (one reference, the callee's) or the failure's text.
using EnvironmentReady = std::function<void(std::expected<webview2::Environment*, std::string>)>;
void create_webview2_environment(const std::filesystem::path& user_data_folder, EnvironmentReady done);

// The runtime library's entry that creates an environment.
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(bool check_running_instance, int runtime_kind,
                                                   LPCWSTR user_data_folder, IUnknown* options,
                                                   webview2::EnvironmentCompletedHandler* done);
inline constexpr int installed_runtime = 0;

// What create_webview2_environment does once it holds the runtime's entry:
// asks it for the installed runtime's environment, with the program's options.
void create_environment_through(CreateEnvironment create, const std::filesystem::path& user_data_folder,
                                EnvironmentReady done);

}  // namespace winhost
