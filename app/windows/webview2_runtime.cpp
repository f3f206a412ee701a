#include "webview2_runtime.hpp"

#include <array>
#include <cstdlib>

#include "com_callback.hpp"
#include "pal/windows/win_error.hpp"
#include "webview2_options.hpp"

namespace winhost {
namespace {

// The runtime's registration, kept by its updater.
constexpr const wchar_t* runtime_client_key =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring registry_text(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD bytes = 0;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return {};
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS) return {};
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

std::filesystem::path environment_folder(const wchar_t* variable) {
    const wchar_t* value = _wgetenv(variable);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

struct Registration {
    HKEY root;
    std::wstring key;
    std::filesystem::path default_location;
};

}  // namespace

std::expected<std::filesystem::path, std::string> find_webview2_runtime() {
    const std::array<Registration, 2> registrations{{
        {HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\WOW6432Node\\") + runtime_client_key,
         environment_folder(L"ProgramFiles(x86)") / L"Microsoft" / L"EdgeWebView" / L"Application"},
        {HKEY_CURRENT_USER, std::wstring(L"Software\\") + runtime_client_key,
         environment_folder(L"LOCALAPPDATA") / L"Microsoft" / L"EdgeWebView" / L"Application"},
    }};
    for (const Registration& registration : registrations) {
        const std::wstring version = registry_text(registration.root, registration.key, L"pv");
        if (version.empty() || version == L"0.0.0.0") continue;
        std::filesystem::path location = registry_text(registration.root, registration.key, L"location");
        if (location.empty()) location = registration.default_location;
        const std::filesystem::path library = location / version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
        std::error_code error;
        if (std::filesystem::is_regular_file(library, error)) return library;
    }
    return std::unexpected("the WebView2 runtime is not installed");
}

void create_webview2_environment(const std::filesystem::path& user_data_folder, EnvironmentReady done) {
    const auto library_path = find_webview2_runtime();
    if (!library_path) return done(std::unexpected(library_path.error()));
    // By its full path; its own dependencies come from its folder and the
    // system folder only.
    HMODULE library = LoadLibraryExW(library_path->c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        return done(std::unexpected("the WebView2 runtime could not be loaded: " + pal::windows::last_error().message()));
    }
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (create == nullptr) return done(std::unexpected("the WebView2 runtime has no environment entry"));
    create_environment_through(create, user_data_folder, std::move(done));
}

void create_environment_through(CreateEnvironment create, const std::filesystem::path& user_data_folder,
                                EnvironmentReady done) {
    using Completed = ComCallback<webview2::EnvironmentCompletedHandler, webview2::iid_environment_completed, HRESULT,
                                  webview2::Environment*>;
    auto* completed = Completed::make([done](HRESULT result, webview2::Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
            done(std::unexpected("the WebView2 environment could not be created: " +
                                 pal::windows::error_from(static_cast<DWORD>(result)).message()));
            return S_OK;
        }
        environment->AddRef();
        done(environment);
        return S_OK;
    });
    webview2::EnvironmentOptions* options = make_environment_options();
    const HRESULT started = create(true, installed_runtime, user_data_folder.c_str(), options, completed);
    options->Release();
    completed->Release();
    if (FAILED(started)) {
        done(std::unexpected("the WebView2 environment could not be created: " +
                             pal::windows::error_from(static_cast<DWORD>(started)).message()));
    }
}

}  // namespace winhost
