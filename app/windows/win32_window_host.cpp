/*
 * Creates the program's top-level windows, puts a WebView2 view in each and connects window `main`
 * to the program. The environment and the controllers arrive later through callbacks, so a window
 * first exists empty: whichever comes second, window or environment, starts attach_view, and
 * view_ready then sets up the view and loads the stored URL. For `main` that includes the
 * navigation guard, the script bridge and the embedded pages. Messages from the page go through
 * page_message to the registered handler, and answers return over the event loop. Closing a window
 * removes its record, and the last one ends the loop.
 */
#include "win32_window_host.hpp"

#include <shlwapi.h>

#include <cstdio>

#include "bridge/bridge_messages.hpp"
#include "com_callback.hpp"
#include "display_scale.hpp"
#include "pages/browser.hpp"
#include "pages/embedded_files.hpp"
#include "pages/navigation_guard.hpp"
#include "pal/windows/win_error.hpp"
#include "webview2_runtime.hpp"

namespace winhost {

using pal::windows::narrow;
using pal::windows::widen;

// One native window and its view. windows_ owns the record, and the native window holds a bare
// pointer to it as user data from WM_NCCREATE until WM_DESTROY.
struct Win32WindowHost::Window {
    Win32WindowHost* host = nullptr;
    std::string label;
    bool is_main = false;
    HWND handle = nullptr;
    int min_width = 0, min_height = 0;  // logical pixels
    std::string url;                    // what the view loads once it exists
    // Null until view_ready has run; from then on each holds one reference, which forget or the
    // host's destructor releases.
    webview2::Controller* controller = nullptr;
    webview2::WebView* view = nullptr;
};

namespace {

constexpr const wchar_t* window_class = L"VelbrookWindow";

// Defines window.DesktopHostBridge before any page script runs: each call
// carries a number, and the host's answer names it.
constexpr const wchar_t* bridge_script = LR"JS((() => {
  const channel = window.chrome.webview;
  const pending = new Map();
  let next = 0;
  channel.addEventListener('message', (event) => {
    const answer = event.data;
    const call = answer && pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if ('error' in answer) call.reject(answer.error); else call.resolve(answer.ok);
  });
  const invoke = (name, args) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, { resolve, reject });
    channel.postMessage({ id, name: String(name), args: args === undefined ? {} : args });
  });
  Object.defineProperty(window, 'DesktopHostBridge', { value: Object.freeze({ invoke }), enumerable: false });
})();)JS";

// Text the runtime handed over, which the receiver frees.
std::string take_runtime_text(LPWSTR text) {
    if (text == nullptr) return {};
    std::string out = narrow(text);
    CoTaskMemFree(text);
    return out;
}

std::unexpected<std::string> no_window(std::string_view label) {
    return std::unexpected("window not found: " + std::string(label));
}

using NavigationHandler = ComCallback<webview2::NavigationStartingEventHandler, webview2::iid_navigation_starting_handler,
                                      webview2::WebView*, webview2::NavigationStartingEventArgs*>;
using NewWindowHandler = ComCallback<webview2::NewWindowRequestedEventHandler, webview2::iid_new_window_requested_handler,
                                     webview2::WebView*, webview2::NewWindowRequestedEventArgs*>;
using MessageHandler = ComCallback<webview2::WebMessageReceivedEventHandler, webview2::iid_web_message_handler,
                                   webview2::WebView*, webview2::WebMessageReceivedEventArgs*>;
using ResourceHandler = ComCallback<webview2::WebResourceRequestedEventHandler,
                                    webview2::iid_web_resource_requested_handler, webview2::WebView*,
                                    webview2::WebResourceRequestedEventArgs*>;
using ScriptAddedHandler = ComCallback<webview2::AddScriptCompletedHandler, webview2::iid_add_script_completed, HRESULT,
                                       LPCWSTR>;
using ControllerHandler = ComCallback<webview2::ControllerCompletedHandler, webview2::iid_controller_completed, HRESULT,
                                      webview2::Controller*>;

// Window `main` keeps to the program's own pages, in place and in new windows.
void guard_main(webview2::WebView* view) {
    webview2::Token token;
    auto* navigation = NavigationHandler::make([](webview2::WebView*, webview2::NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        BOOL user_initiated = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user_initiated);
        const std::string url = take_runtime_text(uri);
        const auto decision = shell::decide_main_navigation(url, user_initiated != FALSE);
        // Everything but allow stops the load in this window; open_in_browser then hands the
        // address to the browser as well, while a refusal ends here.
        if (decision != shell::NavigationDecision::allow) args->put_Cancel(TRUE);
        if (decision == shell::NavigationDecision::open_in_browser) (void)shell::open_in_browser(url);
        return S_OK;
    });
    view->add_NavigationStarting(navigation, &token);
    // Gives up this function's reference; the view keeps its own for as long as the handler is
    // registered. The other handlers below follow the same pattern.
    navigation->Release();
    auto* new_window = NewWindowHandler::make([](webview2::WebView*, webview2::NewWindowRequestedEventArgs* args) {
        LPWSTR uri = nullptr;
        BOOL user_initiated = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user_initiated);
        const std::string url = take_runtime_text(uri);
        args->put_Handled(TRUE);  // the program opens no window for a page
        // Here allow leads to the browser too: a page may load inside `main`, but a request for a
        // new window never gets one from the program.
        if (shell::decide_main_navigation(url, user_initiated != FALSE) != shell::NavigationDecision::refuse) {
            (void)shell::open_in_browser(url);
        }
        return S_OK;
    });
    view->add_NewWindowRequested(new_window, &token);
    new_window->Release();
}

}  // namespace

Win32WindowHost::Win32WindowHost(shell::EventLoop& loop, const shell::AppContext& context,
                                 const std::optional<std::filesystem::path>& data_folder)
    : loop_(loop), context_(context) {
    // Registers the window class before anything can call create, and starts the environment
    // without waiting for it. The callback holds a bare pointer to this host and arrives on the
    // message loop, so the host must still exist then.
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = window_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // What shows until the page is drawn.
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.hIcon = LoadIconW(type.hInstance, MAKEINTRESOURCEW(32512));
    type.lpszClassName = window_class;
    RegisterClassExW(&type);
    // Without a data folder the runtime picks one beside the executable.
    create_webview2_environment(data_folder.value_or(std::filesystem::path()),
                                [this](auto environment) { environment_ready(std::move(environment)); });
}

Win32WindowHost::~Win32WindowHost() {
    for (auto& [label, window] : windows_) {
        // Close shuts the browser side down while the references are still held; only then are
        // they given up. The environment goes last, after everything made from it.
        if (window->controller != nullptr) window->controller->Close();
        if (window->view != nullptr) window->view->Release();
        if (window->controller != nullptr) window->controller->Release();
    }
    if (environment_ != nullptr) environment_->Release();
}

void Win32WindowHost::environment_ready(std::expected<webview2::Environment*, std::string> environment) {
    if (!environment) {
        // The windows stay empty; the tray and the rest of the program go on.
        std::fprintf(stderr, "%s\n", environment.error().c_str());
        return;
    }
    environment_ = *environment;
    // Windows created before this moment have been waiting without a view; later ones are attached
    // by create. On a failure environment_ stays null, so create skips the step as well.
    for (auto& [label, window] : windows_) attach_view(*window);
}

std::expected<void, std::string> Win32WindowHost::create(const shell::WindowSettings& settings, const std::string& url) {
    auto window = std::make_unique<Window>();
    window->host = this;
    window->label = settings.label;
    window->is_main = settings.label == shell::main_window.label;
    window->min_width = settings.min_width;
    window->min_height = settings.min_height;
    window->url = url;

    const DWORD style = WS_OVERLAPPEDWINDOW;
    const DWORD extended = settings.always_on_top ? WS_EX_TOPMOST : 0;
    // The record is passed as the creation parameter, so that the window procedure can store it at
    // WM_NCCREATE and use it for the messages that follow during creation.
    window->handle = CreateWindowExW(extended, window_class, widen(settings.title).c_str(), style, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), window.get());
    if (window->handle == nullptr) return std::unexpected("the window could not be created: " + pal::windows::last_error().message());
    // The size is in device-independent pixels, at the scale of the monitor
    // the window came up on.
    const SIZE size = outer_size(settings.width, settings.height, window_scale(window->handle), style, extended);
    // The window is still hidden, so this second placing is not seen; the scale could not be known
    // before the window was on a monitor.
    UINT placement = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (settings.centred) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window->handle, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // Centres on the whole monitor, taskbar included, in virtual-screen coordinates: on a
        // monitor from 1920 to 3840 a window 1200 wide gets x = (1920 + 3840 - 1200) / 2 = 2280.
        x = (monitor.rcMonitor.left + monitor.rcMonitor.right - size.cx) / 2;
        y = (monitor.rcMonitor.top + monitor.rcMonitor.bottom - size.cy) / 2;
    } else {
        placement |= SWP_NOMOVE;
    }
    SetWindowPos(window->handle, nullptr, x, y, size.cx, size.cy, placement);
    Window& created = *window;
    windows_.insert_or_assign(created.label, std::move(window));
    if (environment_ != nullptr) attach_view(created);
    if (settings.visible) ShowWindow(created.handle, SW_SHOWNORMAL);
    return {};
}

void Win32WindowHost::attach_view(Window& window) {
    // The controller arrives later, when the user may have closed the window and its record may be
    // gone. The callback therefore keeps the label and looks the window up again instead of
    // holding a pointer.
    const std::string label = window.label;
    auto* done = ControllerHandler::make([this, label](HRESULT result, webview2::Controller* controller) {
        Window* window = find(label);
        if (window == nullptr || FAILED(result) || controller == nullptr) return S_OK;
        // The runtime lends the controller for the length of the callback, so keeping it takes a
        // reference of its own.
        controller->AddRef();
        view_ready(*window, controller);
        return S_OK;
    });
    environment_->CreateCoreWebView2Controller(window.handle, done);
    done->Release();
}

// Takes over the caller's reference to the controller. The order matters: the guard and the
// handlers are registered before Navigate, so that they already apply to the first page. Windows
// other than `main` just load their URL and get no bridge.
void Win32WindowHost::view_ready(Window& window, webview2::Controller* controller) {
    window.controller = controller;
    controller->get_CoreWebView2(&window.view);
    webview2::Settings* settings = nullptr;
    if (SUCCEEDED(window.view->get_Settings(&settings)) && settings != nullptr) {
        settings->put_IsZoomControlEnabled(FALSE);
        settings->Release();
    }
    RECT bounds;
    // A new view has no size of its own, and any WM_SIZE before this point found no controller to
    // pass it to.
    GetClientRect(window.handle, &bounds);
    controller->put_Bounds(bounds);

    if (window.is_main) {
        guard_main(window.view);
        auto* added = ScriptAddedHandler::make([](HRESULT, LPCWSTR) { return S_OK; });
        window.view->AddScriptToExecuteOnDocumentCreated(bridge_script, added);
        added->Release();
        webview2::Token token;
        auto* messages = MessageHandler::make([this](webview2::WebView* view, webview2::WebMessageReceivedEventArgs* args) {
            page_message(view, args);
            return S_OK;
        });
        window.view->add_WebMessageReceived(messages, &token);
        messages->Release();
        auto* resources = ResourceHandler::make([this](webview2::WebView*, webview2::WebResourceRequestedEventArgs* args) {
            serve_own_page(args);
            return S_OK;
        });
        window.view->add_WebResourceRequested(resources, &token);
        resources->Release();
        // The runtime raises WebResourceRequested only for addresses that match a filter, so
        // without this line serve_own_page would not be called.
        window.view->AddWebResourceRequestedFilter(widen(std::string(shell::own_origin) + "/*").c_str(),
                                                   webview2::web_resource_context_all);
    }
    // The URL is read here and not when the view was requested, so a navigate call made in between
    // is honoured.
    window.view->Navigate(widen(window.url).c_str());
}

void Win32WindowHost::serve_own_page(webview2::WebResourceRequestedEventArgs* args) {
    webview2::WebResourceRequest* request = nullptr;
    // Returning without a response, here or for a foreign address, leaves the request to the
    // runtime's normal handling.
    if (FAILED(args->get_Request(&request)) || request == nullptr) return;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    request->Release();
    const std::string url = take_runtime_text(uri);
    if (!shell::is_own_page(url)) return;

    // What follows the origin is the path: origin plus /a.js gives /a.js, and the bare origin
    // gives an empty string that becomes /.
    std::string path = url.substr(shell::own_origin.size());
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    // Stays 404 when no embedded file matches; a match gives 200 with its type, or 500 with the
    // error's text when it cannot be decompressed.
    int status = 404;
    std::string body = "not found", content_type = "text/plain";
    if (const shell::EmbeddedFile* file = shell::find_embedded_file(context_.frontend, path)) {
        if (auto bytes = shell::decompress(*file)) {
            status = 200;
            body = std::move(*bytes);
            content_type = std::string(shell::content_type_for(file->path));
        } else {
            status = 500;
            body = bytes.error();
        }
    }
    // The stream gets its own copy of the bytes, so it may outlive body; a response holds its own
    // reference to it, which allows the release at the end.
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
    webview2::WebResourceResponse* response = nullptr;
    const std::wstring headers = widen("Content-Type: " + content_type);
    if (SUCCEEDED(environment_->CreateWebResourceResponse(stream, status, status == 200 ? L"OK" : L"Not Found",
                                                          headers.c_str(), &response))) {
        args->put_Response(response);
        response->Release();
    }
    if (stream != nullptr) stream->Release();
}

void Win32WindowHost::page_message(webview2::WebView* view, webview2::WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr, json = nullptr;
    args->get_Source(&source);
    args->get_WebMessageAsJson(&json);
    const std::string page_url = take_runtime_text(source);
    const std::string message = take_runtime_text(json);

    // The answer may come long after this call, even once the window is closed, so a reference
    // keeps the view object alive. One release belongs to it: in the posted task below, or on the
    // path that has no number to answer. Each call must therefore be answered exactly once.
    view->AddRef();
    shell::EventLoop& loop = loop_;
    const auto answer_to = [&loop, view](std::int64_t id) {
        return [&loop, view, id](shell::Answer answer) {
            // The view belongs to this thread's apartment, while an answer may be given on another
            // thread, so both the sending and the release are posted to the loop.
            loop.post([view, id, answer = std::move(answer)] {
                view->PostWebMessageAsJson(widen(shell::bridge_answer(id, answer)).c_str());
                view->Release();
            });
        };
    };
    auto request = shell::parse_bridge_request(message);
    if (!request) {
        // A malformed request that still carries a number is answered with the error, so the
        // page's pending promise can settle; without a number there is nothing to address.
        if (request.error().id) return answer_to(*request.error().id)(std::unexpected(request.error().text));
        view->Release();
        return;
    }
    // The label can be fixed because view_ready connects this handler to `main` alone.
    page_call_(shell::PageCall{std::string(shell::main_window.label), page_url,
                               shell::CommandCall{std::move(request->name), shell::Arguments{std::move(request->args)},
                                                  answer_to(request->id)}});
}

// The host's default when the user closes a window: the last one closed ends
// the application.
void Win32WindowHost::forget(Window* window) {
    const auto found = windows_.find(window->label);
    // The label alone does not prove it is this window: one whose creation failed midway can get
    // here without ever having been stored.
    if (found == windows_.end() || found->second.get() != window) return;
    if (window->controller != nullptr) {
        window->controller->Close();
        if (window->view != nullptr) window->view->Release();
        window->controller->Release();
    }
    windows_.erase(found);
    if (windows_.empty()) loop_.quit();
}

LRESULT CALLBACK Win32WindowHost::window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    // The first message that carries the record; it still goes on to the default handling, whose
    // result lets the creation continue.
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (window == nullptr) return DefWindowProcW(handle, message, wparam, lparam);
    switch (message) {
        case WM_SIZE:
            if (window->controller != nullptr) {
                RECT bounds;
                GetClientRect(handle, &bounds);
                window->controller->put_Bounds(bounds);
            }
            return 0;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            const SIZE least = outer_size(window->min_width, window->min_height, window_scale(handle),
                                          static_cast<DWORD>(GetWindowLongW(handle, GWL_STYLE)),
                                          static_cast<DWORD>(GetWindowLongW(handle, GWL_EXSTYLE)));
            limits->ptMinTrackSize = {least.cx, least.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: the system's suggestion
            // keeps the size in device-independent pixels.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            // Cleared before forget frees the record; messages that still follow, such as
            // WM_NCDESTROY, then get the default handling instead of reaching freed memory.
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            window->host->forget(window);
            return 0;
        default:
            return DefWindowProcW(handle, message, wparam, lparam);
    }
}

Win32WindowHost::Window* Win32WindowHost::find(std::string_view label) {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

bool Win32WindowHost::exists(std::string_view label) { return find(label) != nullptr; }

std::vector<std::string> Win32WindowHost::labels() {
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_) out.push_back(label);
    return out;
}

std::expected<void, std::string> Win32WindowHost::show(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    // A minimized window stays minimized and is not activated; bringing it back is left to
    // unminimize.
    ShowWindow(window->handle, IsIconic(window->handle) ? SW_SHOWMINNOACTIVE : SW_SHOW);
    return {};
}

std::expected<void, std::string> Win32WindowHost::unminimize(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    // Tested first because SW_RESTORE would also shrink a maximized window to its normal size.
    if (IsIconic(window->handle)) ShowWindow(window->handle, SW_RESTORE);
    return {};
}

std::expected<void, std::string> Win32WindowHost::focus(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    SetForegroundWindow(window->handle);
    if (window->controller != nullptr) window->controller->MoveFocus(0);  // programmatic
    return {};
}

std::expected<void, std::string> Win32WindowHost::toggle_maximize(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    ShowWindow(window->handle, IsZoomed(window->handle) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
}

std::expected<void, std::string> Win32WindowHost::navigate(std::string_view label, const std::string& url) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    // Stored first, so a window whose view does not exist yet loads it in view_ready; the call
    // then succeeds at once. An error tells that the load could not start, not that the page
    // failed later.
    window->url = url;
    if (window->view != nullptr && FAILED(window->view->Navigate(widen(url).c_str()))) {
        return std::unexpected("the page could not be loaded: " + url);
    }
    return {};
}

std::optional<shell::WindowState> Win32WindowHost::state(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return std::nullopt;
    const HWND handle = window->handle;
    shell::WindowState state;
    wchar_t title[512] = {};
    GetWindowTextW(handle, title, static_cast<int>(std::size(title)));
    state.title = narrow(title);
    state.scale_factor = window_scale(handle);
    RECT outer, inner;
    GetWindowRect(handle, &outer);
    GetClientRect(handle, &inner);
    POINT origin{0, 0};
    ClientToScreen(handle, &origin);
    // Sizes are divided by the scale and cut to whole numbers: 1201 pixels at 1.5 give 800. The
    // positions below stay in device pixels.
    const auto logical = [&](LONG pixels) { return static_cast<int>(pixels / state.scale_factor); };
    state.inner_width = logical(inner.right - inner.left);
    state.inner_height = logical(inner.bottom - inner.top);
    state.outer_width = logical(outer.right - outer.left);
    state.outer_height = logical(outer.bottom - outer.top);
    state.inner_x = origin.x;
    state.inner_y = origin.y;
    state.outer_x = outer.left;
    state.outer_y = outer.top;
    const LONG style = GetWindowLongW(handle, GWL_STYLE);
    state.visible = IsWindowVisible(handle) != FALSE;
    state.focused = GetForegroundWindow() == handle;
    state.minimized = IsIconic(handle) != FALSE;
    state.maximized = IsZoomed(handle) != FALSE;
    state.fullscreen = false;
    state.resizable = (style & WS_THICKFRAME) != 0;
    state.decorated = (style & WS_CAPTION) != 0;
    state.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    state.minimizable = (style & WS_MINIMIZEBOX) != 0;
    state.always_on_top = (GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    state.enabled = IsWindowEnabled(handle) != FALSE;
    return state;
}

}  // namespace winhost
