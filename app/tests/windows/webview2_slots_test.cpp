// Pins each WebView2 method the host calls or implements to its slot in the
// interface's vtable. The runtime calls by slot, not by name, so a method
// declared one place out calls its neighbour: a setter given a getter's
// pointer argument, a crash far from the declaration.
//
// The expected slots follow Microsoft's WebView2 Win32 reference
// (learn.microsoft.com/microsoft-edge/webview2/reference/win32/<interface>):
// each page lists the interface's members, and their vtable order is the
// declaration order of WebView2.h in Microsoft's WebView2 SDK, which the
// reference is generated from. Slots 0 to 2 are IUnknown's.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "webview2_api.hpp"

namespace {

// With GCC's C++ ABI a pointer to a virtual member function holds one more
// than the method's byte offset in the vtable; a non-virtual one holds an
// even code address instead.
template <class Method>
std::ptrdiff_t vtable_slot(Method method) {
    static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t), "a member function pointer of GCC's ABI");
    std::uintptr_t words[2];
    std::memcpy(words, &method, sizeof(words));
    if ((words[0] & 1) == 0) return -1;
    return static_cast<std::ptrdiff_t>((words[0] - 1) / sizeof(void*));
}

struct Slot {
    const char* interface_name;
    const char* method;
    std::ptrdiff_t declared;
    std::ptrdiff_t documented;
};

#define SLOT(documented_interface, type, method, documented) \
    Slot { documented_interface, #method, vtable_slot(&webview2::type::method), documented }

const Slot slots[] = {
    SLOT("ICoreWebView2", WebView, get_Settings, 3),
    SLOT("ICoreWebView2", WebView, Navigate, 5),
    SLOT("ICoreWebView2", WebView, add_NavigationStarting, 7),
    SLOT("ICoreWebView2", WebView, remove_NavigationStarting, 8),
    SLOT("ICoreWebView2", WebView, add_FrameNavigationStarting, 17),
    SLOT("ICoreWebView2", WebView, AddScriptToExecuteOnDocumentCreated, 27),
    SLOT("ICoreWebView2", WebView, PostWebMessageAsJson, 32),
    SLOT("ICoreWebView2", WebView, add_WebMessageReceived, 34),
    SLOT("ICoreWebView2", WebView, add_NewWindowRequested, 44),
    SLOT("ICoreWebView2", WebView, add_WebResourceRequested, 55),
    SLOT("ICoreWebView2", WebView, AddWebResourceRequestedFilter, 57),

    SLOT("ICoreWebView2Controller", Controller, put_Bounds, 6),
    SLOT("ICoreWebView2Controller", Controller, MoveFocus, 12),
    SLOT("ICoreWebView2Controller", Controller, Close, 24),
    SLOT("ICoreWebView2Controller", Controller, get_CoreWebView2, 25),

    SLOT("ICoreWebView2Settings", Settings, put_IsZoomControlEnabled, 18),

    SLOT("ICoreWebView2Environment", Environment, CreateCoreWebView2Controller, 3),
    SLOT("ICoreWebView2Environment", Environment, CreateWebResourceResponse, 4),

    SLOT("ICoreWebView2NavigationStartingEventArgs", NavigationStartingEventArgs, get_Uri, 3),
    SLOT("ICoreWebView2NavigationStartingEventArgs", NavigationStartingEventArgs, get_IsUserInitiated, 4),
    SLOT("ICoreWebView2NavigationStartingEventArgs", NavigationStartingEventArgs, put_Cancel, 8),

    SLOT("ICoreWebView2NewWindowRequestedEventArgs", NewWindowRequestedEventArgs, get_Uri, 3),
    SLOT("ICoreWebView2NewWindowRequestedEventArgs", NewWindowRequestedEventArgs, put_NewWindow, 4),
    SLOT("ICoreWebView2NewWindowRequestedEventArgs", NewWindowRequestedEventArgs, get_NewWindow, 5),
    SLOT("ICoreWebView2NewWindowRequestedEventArgs", NewWindowRequestedEventArgs, put_Handled, 6),
    SLOT("ICoreWebView2NewWindowRequestedEventArgs", NewWindowRequestedEventArgs, get_Handled, 7),
    SLOT("ICoreWebView2NewWindowRequestedEventArgs", NewWindowRequestedEventArgs, get_IsUserInitiated, 8),

    SLOT("ICoreWebView2WebMessageReceivedEventArgs", WebMessageReceivedEventArgs, get_Source, 3),
    SLOT("ICoreWebView2WebMessageReceivedEventArgs", WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),

    SLOT("ICoreWebView2WebResourceRequestedEventArgs", WebResourceRequestedEventArgs, get_Request, 3),
    SLOT("ICoreWebView2WebResourceRequestedEventArgs", WebResourceRequestedEventArgs, put_Response, 5),
    SLOT("ICoreWebView2WebResourceRequest", WebResourceRequest, get_Uri, 3),

    // Handlers the host implements: their one method follows IUnknown's.
    SLOT("ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", EnvironmentCompletedHandler, Invoke, 3),
    SLOT("ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", ControllerCompletedHandler, Invoke, 3),
    SLOT("ICoreWebView2NavigationStartingEventHandler", NavigationStartingEventHandler, Invoke, 3),
    SLOT("ICoreWebView2NewWindowRequestedEventHandler", NewWindowRequestedEventHandler, Invoke, 3),
    SLOT("ICoreWebView2WebMessageReceivedEventHandler", WebMessageReceivedEventHandler, Invoke, 3),
    SLOT("ICoreWebView2WebResourceRequestedEventHandler", WebResourceRequestedEventHandler, Invoke, 3),
    SLOT("ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", AddScriptCompletedHandler, Invoke, 3),

    // Options the host implements and the runtime reads.
    SLOT("ICoreWebView2EnvironmentOptions", EnvironmentOptions, get_AdditionalBrowserArguments, 3),
    SLOT("ICoreWebView2EnvironmentOptions", EnvironmentOptions, put_AdditionalBrowserArguments, 4),
    SLOT("ICoreWebView2EnvironmentOptions", EnvironmentOptions, get_Language, 5),
    SLOT("ICoreWebView2EnvironmentOptions", EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
    SLOT("ICoreWebView2EnvironmentOptions", EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9),
    SLOT("ICoreWebView2EnvironmentOptions", EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
    SLOT("ICoreWebView2EnvironmentOptions4", EnvironmentOptions4, GetCustomSchemeRegistrations, 3),
    SLOT("ICoreWebView2EnvironmentOptions4", EnvironmentOptions4, SetCustomSchemeRegistrations, 4),
    SLOT("ICoreWebView2CustomSchemeRegistration", CustomSchemeRegistration, get_SchemeName, 3),
    SLOT("ICoreWebView2CustomSchemeRegistration", CustomSchemeRegistration, get_TreatAsSecure, 4),
    SLOT("ICoreWebView2CustomSchemeRegistration", CustomSchemeRegistration, put_TreatAsSecure, 5),
    SLOT("ICoreWebView2CustomSchemeRegistration", CustomSchemeRegistration, GetAllowedOrigins, 6),
    SLOT("ICoreWebView2CustomSchemeRegistration", CustomSchemeRegistration, SetAllowedOrigins, 7),
    SLOT("ICoreWebView2CustomSchemeRegistration", CustomSchemeRegistration, get_HasAuthorityComponent, 8),
    SLOT("ICoreWebView2CustomSchemeRegistration", CustomSchemeRegistration, put_HasAuthorityComponent, 9),
};

#undef SLOT

TEST(WebView2Declarations, EachMethodSitsAtItsDocumentedSlot) {
    for (const Slot& slot : slots) {
        EXPECT_EQ(slot.declared, slot.documented) << slot.interface_name << "::" << slot.method;
    }
}

}  // namespace
