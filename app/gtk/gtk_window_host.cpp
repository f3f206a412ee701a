#include "gtk_window_host.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "pages/browser.hpp"
#include "pages/navigation_guard.hpp"

namespace desktop {

struct GtkWindowHost::Window {
    GtkWindowHost* host = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GdkWindowState state_flags = GdkWindowState(0);
};

namespace {

constexpr const char* bridge_channel = "velbrookHost";

// Defines window.DesktopHostBridge before any page script runs. Answers come
// back as JSON text; a refusal as one plain string.
constexpr const char* bridge_script = R"JS((() => {
  const channel = window.webkit.messageHandlers.velbrookHost;
  const invoke = (name, args) =>
    channel.postMessage(JSON.stringify({ name: String(name), args: args === undefined ? {} : args })).then(
      (reply) => JSON.parse(reply),
      (failure) => {
        throw typeof failure === 'string' ? failure : String(failure && failure.message !== undefined ? failure.message : failure);
      });
  Object.defineProperty(window, 'DesktopHostBridge', { value: Object.freeze({ invoke }), enumerable: false });
})();)JS";

std::string own_pages_pattern() { return std::string(shell::own_origin) + "/*"; }

constexpr const char* no_http_cache_folder = "/dev/null/http-cache";

#ifdef VELBROOK_TEST_HOOKS
// Test builds: VELBROOK_TEST_CLOUD_ORIGIN, a loopback origin ("http://127.0.0.1:" and a port),
// is announced to the embedded front end before its scripts run, so that its pages talk to a
// fake cloud there. Anything else announces nothing and the pages keep the released cloud.
std::optional<std::string> test_cloud_announcement() {
    const char* origin = std::getenv("VELBROOK_TEST_CLOUD_ORIGIN");
    constexpr std::string_view loopback = "http://127.0.0.1:";
    if (origin == nullptr) return std::nullopt;
    const std::string_view text(origin);
    const std::string_view port = text.substr(std::min(text.size(), loopback.size()));
    if (!text.starts_with(loopback) || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return "globalThis.velbrookE2eCloudOrigin = '" + std::string(text) + "';";
}
#endif

void add_own_pages_script(WebKitUserContentManager* content, const char* source) {
    const std::string pattern = own_pages_pattern();
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

std::string error_text(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

void serve_own_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* table = static_cast<const shell::EmbeddedTable*>(data);
    const auto fail = [request](const std::string& message) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    if (!shell::is_own_page(webkit_uri_scheme_request_get_uri(request))) return fail("not one of the application's pages");
    const shell::EmbeddedFile* file = shell::find_embedded_file(*table, webkit_uri_scheme_request_get_path(request));
    if (file == nullptr) return fail("not found");
    auto body = shell::decompress(*file);
    if (!body) return fail(body.error());
    auto* held = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                               [](gpointer owned) { delete static_cast<std::string*>(owned); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, std::string(shell::content_type_for(file->path)).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean keep_main_on_own_pages(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto decision_for_main = shell::decide_main_navigation(uri, webkit_navigation_action_is_user_gesture(action));
    if (decision_for_main == shell::NavigationDecision::allow) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (decision_for_main == shell::NavigationDecision::open_in_browser) (void)shell::open_in_browser(uri);
    return TRUE;
}

}  // namespace

struct GtkWindowHostCallbacks {
    static gboolean bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
        char* text = jsc_value_to_string(value);
        const std::string message = text != nullptr ? text : "";
        g_free(text);
        static_cast<GtkWindowHost*>(data)->page_call(message, reply, jsc_value_get_context(value));
        return TRUE;
    }

    static gboolean window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        static_cast<GtkWindowHost::Window*>(data)->state_flags = event->new_window_state;
        return FALSE;
    }

    static void mapped(GtkWidget*, gpointer data) {
        auto* window = static_cast<GtkWindowHost::Window*>(data);
        json::Value event = shell::event("window_mapped");
        event.set("label", window->label);
        window->host->emit(std::move(event));
    }

    static void destroyed(GtkWidget*, gpointer data) {
        auto* window = static_cast<GtkWindowHost::Window*>(data);
        window->host->forget(window);
    }
};

GtkWindowHost::GtkWindowHost(shell::EventLoop& loop, const shell::AppContext& context,
                             const std::optional<std::filesystem::path>& data_folder)
    : loop_(loop), context_(context) {
    WebKitWebsiteDataManager* manager = nullptr;
    if (data_folder) {
        const std::string data = (*data_folder / shell::webview_data_folder).string();
        const std::string cache = (*data_folder / shell::webview_data_folder / "cache").string();
        // The HTTP cache is switched off, as the Windows webview's browser
        // arguments switch it off: this engine has no switch for a stored
        // profile's HTTP cache, and a folder for it that can never be made
        // (a path under a device) leaves the profile without one.
        manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), "disk-cache-directory", no_http_cache_folder,
                                                  nullptr);
    } else {
        manager = webkit_website_data_manager_new_ephemeral();
    }
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // Keeps what the pages load in memory, so that a file a page preloads is
    // the one used when the page asks for it, not fetched a second time. The
    // pages themselves come over the own scheme, which no HTTP cache holds.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    webkit_web_context_register_uri_scheme(web_context_, std::string(shell::own_scheme).c_str(), serve_own_page,
                                           &context_.frontend, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(shell::own_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(shell::own_scheme).c_str());
}

GtkWindowHost::~GtkWindowHost() { g_object_unref(web_context_); }

void GtkWindowHost::emit(json::Value event) {
    if (sink_) sink_(std::move(event));
}

WebKitUserContentManager* GtkWindowHost::bridge_content() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
#ifdef VELBROOK_TEST_HOOKS
    if (const auto announcement = test_cloud_announcement()) add_own_pages_script(content, announcement->c_str());
#endif
    add_own_pages_script(content, bridge_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_channel, nullptr);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + bridge_channel).c_str(),
                     G_CALLBACK(GtkWindowHostCallbacks::bridge_message), this);
    return content;
}

std::expected<void, std::string> GtkWindowHost::create(const shell::WindowSettings& settings, const std::string& url) {
    const bool is_main = settings.label == shell::main_window.label;
    auto window = std::make_unique<Window>();
    window->host = this;
    window->label = settings.label;
    window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window->window, std::string(settings.title).c_str());
    gtk_window_set_default_size(window->window, settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window->window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (settings.centred) gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window->window, settings.always_on_top);

    WebKitUserContentManager* content = is_main ? bridge_content() : webkit_user_content_manager_new();
    window->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (is_main) g_signal_connect(window->view, "decide-policy", G_CALLBACK(keep_main_on_own_pages), nullptr);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

    Window* raw = window.get();
    g_signal_connect(window->window, "window-state-event", G_CALLBACK(GtkWindowHostCallbacks::window_state), raw);
    g_signal_connect(window->window, "map", G_CALLBACK(GtkWindowHostCallbacks::mapped), raw);
    g_signal_connect(window->window, "destroy", G_CALLBACK(GtkWindowHostCallbacks::destroyed), raw);
    windows_.insert_or_assign(window->label, std::move(window));

    webkit_web_view_load_uri(raw->view, url.c_str());
    gtk_widget_show(GTK_WIDGET(raw->view));
    if (settings.visible) gtk_widget_show(GTK_WIDGET(raw->window));
    return {};
}

// The host's default when the user closes a window: the last one closed ends
// the application.
void GtkWindowHost::forget(Window* window) {
    const auto found = windows_.find(window->label);
    if (found == windows_.end() || found->second.get() != window) return;
    windows_.erase(found);
    if (windows_.empty()) loop_.quit();
}

GtkWindowHost::Window* GtkWindowHost::find(std::string_view label) {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

bool GtkWindowHost::exists(std::string_view label) { return find(label) != nullptr; }

std::vector<std::string> GtkWindowHost::labels() {
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_) out.push_back(label);
    return out;
}

namespace {

std::unexpected<std::string> no_window(std::string_view label) {
    return std::unexpected("window not found: " + std::string(label));
}

}  // namespace

std::expected<void, std::string> GtkWindowHost::show(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    gtk_widget_show(GTK_WIDGET(window->window));
    return {};
}

std::expected<void, std::string> GtkWindowHost::unminimize(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    gtk_window_deiconify(window->window);
    return {};
}

std::expected<void, std::string> GtkWindowHost::focus(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    gtk_window_present(window->window);
    return {};
}

std::expected<void, std::string> GtkWindowHost::toggle_maximize(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    if (gtk_window_is_maximized(window->window)) {
        gtk_window_unmaximize(window->window);
    } else {
        gtk_window_maximize(window->window);
    }
    return {};
}

std::expected<void, std::string> GtkWindowHost::navigate(std::string_view label, const std::string& url) {
    Window* window = find(label);
    if (window == nullptr) return no_window(label);
    webkit_web_view_load_uri(window->view, url.c_str());
    return {};
}

std::optional<shell::WindowState> GtkWindowHost::state(std::string_view label) {
    Window* window = find(label);
    if (window == nullptr) return std::nullopt;
    GtkWindow* w = window->window;
    shell::WindowState state;
    state.title = gtk_window_get_title(w) != nullptr ? gtk_window_get_title(w) : "";
    gtk_window_get_size(w, &state.inner_width, &state.inner_height);
    gtk_window_get_position(w, &state.outer_x, &state.outer_y);
    state.outer_width = state.inner_width;
    state.outer_height = state.inner_height;
    state.inner_x = state.outer_x;
    state.inner_y = state.outer_y;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)); gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(w))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        state.outer_x = frame.x;
        state.outer_y = frame.y;
        state.outer_width = frame.width;
        state.outer_height = frame.height;
        gdk_window_get_origin(gdk, &state.inner_x, &state.inner_y);
    }
    state.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    state.visible = gtk_widget_get_visible(GTK_WIDGET(w));
    state.focused = gtk_window_is_active(w);
    state.minimized = (window->state_flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = gtk_window_is_maximized(w);
    state.fullscreen = (window->state_flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.resizable = gtk_window_get_resizable(w);
    state.decorated = gtk_window_get_decorated(w);
    state.closable = gtk_window_get_deletable(w);
    state.always_on_top = (window->state_flags & GDK_WINDOW_STATE_ABOVE) != 0;
    state.enabled = gtk_widget_get_sensitive(GTK_WIDGET(w));
    gboolean prefer_dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    state.theme = prefer_dark ? "dark" : "light";
    return state;
}

void GtkWindowHost::page_call(const std::string& message, WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    shell::EventLoop& loop = loop_;
    auto respond = [&loop, reply, context](shell::Answer answer) {
        loop.post([reply, context, answer = std::move(answer)] {
            if (answer) {
                const std::string text = json::write(*answer, json::Layout::compact, json::KeyOrder::as_held);
                JSCValue* value = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };

    Window* main = find(shell::main_window.label);
    const auto parsed = json::parse(message);
    const json::Value* name = parsed && parsed->is_object() ? parsed->find("name") : nullptr;
    const json::Value* args = parsed && parsed->is_object() ? parsed->find("args") : nullptr;
    if (main == nullptr || name == nullptr || !name->is_string() || args == nullptr) {
        return respond(std::unexpected("malformed bridge call"));
    }
    json::Value event = shell::event("bridge_call");
    event.set("window", main->label);
    event.set("name", name->as_string());
    emit(std::move(event));

    const char* uri = webkit_web_view_get_uri(main->view);
    page_call_(shell::PageCall{main->label, uri != nullptr ? uri : "",
                               shell::CommandCall{name->as_string(), shell::Arguments{*args}, std::move(respond)}});
}

namespace {

template <class Done>
struct Pending {
    Done done;
    std::string path;
};

}  // namespace

void GtkWindowHost::evaluate(std::string_view label, const std::string& script,
                             std::function<void(std::expected<std::string, std::string>)> done) {
    Window* window = find(label);
    if (window == nullptr) return done(no_window(label));
    using Done = std::function<void(std::expected<std::string, std::string>)>;
    auto* pending = new Done(std::move(done));
    webkit_web_view_call_async_javascript_function(
        window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value == nullptr) return (*done)(std::unexpected(error_text(error)));
            char* json = jsc_value_to_json(value, 0);
            (*done)(std::string(json != nullptr ? json : "null"));
            g_free(json);
            g_object_unref(value);
        },
        pending);
}

void GtkWindowHost::snapshot(std::string_view label, const std::string& path,
                             std::function<void(std::expected<void, std::string>)> done) {
    Window* window = find(label);
    if (window == nullptr) return done(no_window(label));
    using Request = Pending<std::function<void(std::expected<void, std::string>)>>;
    auto* pending = new Request{std::move(done), path};
    webkit_web_view_get_snapshot(
        window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (surface == nullptr) return request->done(std::unexpected(error_text(error)));
            const cairo_status_t written = cairo_surface_write_to_png(surface, request->path.c_str());
            cairo_surface_destroy(surface);
            if (written != CAIRO_STATUS_SUCCESS) return request->done(std::unexpected(cairo_status_to_string(written)));
            request->done({});
        },
        pending);
}

}  // namespace desktop
