#pragma once
// The part of the WebView2 COM interface this host uses, declared from
// Microsoft's public documentation of that interface: each interface's id and
// its methods in vtable order. Methods the host never calls are kept only as
// placeholders (`unused_` and their name) so that the ones after them sit at
// the right slot; methods after the last one used are left out.

#include <windows.h>
#include <objidl.h>

namespace webview2 {

using Token = INT64;  // EventRegistrationToken

// Interface ids.
inline constexpr IID iid_environment_completed = {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr IID iid_controller_completed = {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr IID iid_navigation_starting_handler = {0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr IID iid_web_message_handler = {0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr IID iid_web_resource_requested_handler = {0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
inline constexpr IID iid_new_window_requested_handler = {0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
inline constexpr IID iid_add_script_completed = {0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
inline constexpr IID iid_environment_options = {0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
inline constexpr IID iid_environment_options4 = {0xAC52D13F, 0x0D38, 0x475A, {0x9D, 0xCA, 0x87, 0x65, 0x80, 0xD6, 0x79, 0x3E}};
inline constexpr IID iid_custom_scheme_registration = {0xD60AC92C, 0x37A6, 0x4B26, {0xA3, 0x9E, 0x95, 0xCF, 0xE5, 0x90, 0x47, 0xBB}};

enum WebResourceContext { web_resource_context_all = 0 };

struct Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;
};

struct WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;
};

struct WebResourceResponse : IUnknown {};

struct WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(WebResourceRequest**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(WebResourceResponse**) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(WebResourceResponse*) = 0;
};

struct NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) = 0;
};

struct WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) = 0;
};

struct NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(IUnknown*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;
};

struct WebView;

struct NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NavigationStartingEventArgs* args) = 0;
};
struct WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, WebMessageReceivedEventArgs* args) = 0;
};
struct WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, WebResourceRequestedEventArgs* args) = 0;
};
struct NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NewWindowRequestedEventArgs* args) = 0;
};
struct AddScriptCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

// ICoreWebView2.
struct WebView : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingEventHandler*, Token*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ContentLoading_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ContentLoading_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_SourceChanged_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_SourceChanged_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_HistoryChanged_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_HistoryChanged_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_NavigationCompleted_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_NavigationCompleted_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(NavigationStartingEventHandler*, Token*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(Token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_FrameNavigationCompleted_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_FrameNavigationCompleted_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ScriptDialogOpening_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ScriptDialogOpening_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_PermissionRequested_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_PermissionRequested_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ProcessFailed_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ProcessFailed_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, AddScriptCompletedHandler*) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_RemoveScriptToExecuteOnDocumentCreated() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ExecuteScript() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_CapturePreview() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_Reload() = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_PostWebMessageAsString() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedEventHandler*, Token*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_CallDevToolsProtocolMethod() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_BrowserProcessId() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_CanGoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_CanGoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GetDevToolsProtocolEventReceiver() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedEventHandler*, Token*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_DocumentTitleChanged_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_DocumentTitleChanged_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_DocumentTitle() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_AddHostObjectToScript() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_RemoveHostObjectFromScript() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ContainsFullScreenElementChanged_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ContainsFullScreenElementChanged_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_ContainsFullScreenElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(WebResourceRequestedEventHandler*, Token*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
};

// ICoreWebView2Controller.
struct Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_ZoomFactor() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_put_ZoomFactor() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ZoomFactorChanged_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_ZoomFactorChanged_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_SetBoundsAndZoomFactor() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_MoveFocusRequested_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_MoveFocusRequested_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GotFocus_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GotFocus_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_LostFocus_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_LostFocus_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_AcceleratorKeyPressed_add() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_AcceleratorKeyPressed_remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_ParentWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_put_ParentWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView**) = 0;
};

struct ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Controller* controller) = 0;
};

// ICoreWebView2Environment.
struct Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler*) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers, WebResourceResponse** response) = 0;
};

struct EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Environment* environment) = 0;
};

// What the host hands the runtime when it creates the environment: the
// runtime reads these; the host implements them.
struct EnvironmentOptions : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) = 0;
};

struct CustomSchemeRegistration : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) = 0;
};

struct EnvironmentOptions4 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, CustomSchemeRegistration*** registrations) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count, CustomSchemeRegistration** registrations) = 0;
};

}  // namespace webview2
