// What the host hands the WebView2 runtime when it asks for its environment,
// read back as the runtime reads it, by a stand-in for the runtime's entry
// that records its call. Wine has no WebView2 runtime, so this call is as far
// as the program can be followed here.
//
// The browser arguments switch off the network's HTTP cache and nothing
// more: the renderer's own memory cache, which serves a page's preloads when
// the page asks for them, stays, so a preloaded file is fetched once.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "webview2_runtime.hpp"

namespace {

struct Scheme {
    std::wstring name;
    BOOL secure = FALSE;
    std::vector<std::wstring> allowed_origins;
    BOOL has_authority = FALSE;
};

struct EntryCall {
    bool check_running_instance = false;
    int runtime_kind = -1;
    std::wstring user_data_folder;
    std::wstring browser_arguments;
    std::vector<Scheme> schemes;
};

std::vector<EntryCall> calls;
// What the stand-in does after recording: answer through the handler with
// this result, or refuse the start with it.
HRESULT handler_result = S_OK;
std::optional<HRESULT> start_refusal;

std::wstring taken(LPWSTR text) {
    std::wstring out = text != nullptr ? text : L"";
    CoTaskMemFree(text);
    return out;
}

Scheme read_scheme(webview2::CustomSchemeRegistration* registration) {
    Scheme scheme;
    LPWSTR name = nullptr;
    registration->get_SchemeName(&name);
    scheme.name = taken(name);
    registration->get_TreatAsSecure(&scheme.secure);
    registration->get_HasAuthorityComponent(&scheme.has_authority);
    UINT32 count = 0;
    LPWSTR* origins = nullptr;
    if (SUCCEEDED(registration->GetAllowedOrigins(&count, &origins))) {
        for (UINT32 i = 0; i < count; ++i) scheme.allowed_origins.push_back(taken(origins[i]));
        CoTaskMemFree(origins);
    }
    return scheme;
}

HRESULT STDAPICALLTYPE recording_entry(bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder,
                                       IUnknown* options, webview2::EnvironmentCompletedHandler* done) {
    EntryCall call{check_running_instance, runtime_kind, user_data_folder != nullptr ? user_data_folder : L""};
    webview2::EnvironmentOptions* basic = nullptr;
    if (SUCCEEDED(options->QueryInterface(webview2::iid_environment_options, reinterpret_cast<void**>(&basic)))) {
        LPWSTR arguments = nullptr;
        basic->get_AdditionalBrowserArguments(&arguments);
        call.browser_arguments = taken(arguments);
        basic->Release();
    }
    webview2::EnvironmentOptions4* with_schemes = nullptr;
    if (SUCCEEDED(options->QueryInterface(webview2::iid_environment_options4, reinterpret_cast<void**>(&with_schemes)))) {
        UINT32 count = 0;
        webview2::CustomSchemeRegistration** registrations = nullptr;
        if (SUCCEEDED(with_schemes->GetCustomSchemeRegistrations(&count, &registrations))) {
            for (UINT32 i = 0; i < count; ++i) {
                call.schemes.push_back(read_scheme(registrations[i]));
                registrations[i]->Release();
            }
            CoTaskMemFree(registrations);
        }
        with_schemes->Release();
    }
    calls.push_back(std::move(call));
    if (start_refusal) return *start_refusal;
    done->Invoke(handler_result, nullptr);
    return S_OK;
}

// The failures `done` was given, in order.
std::vector<std::string> create_and_collect_failures() {
    std::vector<std::string> failures;
    winhost::create_environment_through(recording_entry, L"C:\\users\\trader\\AppData\\Local\\com.velbrook.app",
                                        [&failures](std::expected<webview2::Environment*, std::string> result) {
                                            failures.push_back(result ? "an environment" : result.error());
                                        });
    return failures;
}

TEST(WebView2Environment, TheRuntimeGetsTheHttpCacheSwitchAndTheOwnSchemeForTheOwnOriginOnly) {
    calls.clear();
    handler_result = E_ACCESSDENIED;
    start_refusal.reset();
    create_and_collect_failures();

    ASSERT_EQ(calls.size(), 1u);
    const EntryCall& call = calls[0];
    EXPECT_TRUE(call.check_running_instance);
    EXPECT_EQ(call.runtime_kind, 0) << "the installed runtime";
    EXPECT_EQ(call.user_data_folder, L"C:\\users\\trader\\AppData\\Local\\com.velbrook.app");
    EXPECT_EQ(call.browser_arguments,
              L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-http-cache");
    ASSERT_EQ(call.schemes.size(), 1u);
    EXPECT_EQ(call.schemes[0].name, L"velbrook");
    EXPECT_TRUE(call.schemes[0].secure);
    EXPECT_TRUE(call.schemes[0].has_authority);
    EXPECT_EQ(call.schemes[0].allowed_origins, std::vector<std::wstring>{L"velbrook://app"});
}

TEST(WebView2Environment, AFailedStartIsToldOnceWhicheverWayTheRuntimeTellsIt) {
    const struct {
        const char* how;
        HRESULT handler_result;
        std::optional<HRESULT> start_refusal;
    } cases[] = {
        {"through the completion handler", E_ACCESSDENIED, std::nullopt},
        {"a success with no environment", S_OK, std::nullopt},
        {"by refusing the start", S_OK, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        calls.clear();
        handler_result = c.handler_result;
        start_refusal = c.start_refusal;
        const auto failures = create_and_collect_failures();
        ASSERT_EQ(failures.size(), 1u) << c.how;
        EXPECT_TRUE(failures[0].starts_with("the WebView2 environment could not be created: ")) << c.how << ": "
                                                                                               << failures[0];
    }
    start_refusal.reset();
}

}  // namespace
