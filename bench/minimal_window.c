// The yardsticks of bench/desktop_startup.py: the least a WebKitGTK window
// can do to paint a page. One window of the app's main window's size, one
// web view, and either
// - no argument: a trivial page, a heading and a line of text whose only
//   script posts one message; the message prints the line the desktop app
//   prints for its page's first bridge call; or
// - a folder and a page in it: that page, served from the folder on a scheme
//   of its own as the app serves its pages from the files it carries (the
//   bench gives it the sign-in screen's page with no script).
// Ends when its standard input closes, as the app's test window mode does.
//
// Build: gcc minimal_window.c $(pkg-config --cflags --libs webkit2gtk-4.1) -o minimal_window

#include <stdio.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><body style=\"font-family: sans-serif; margin: 48px\">"
    "<h1>Velbrook</h1><p>A trivial page: a heading and a line of text.</p><script>"
    "window.webkit.messageHandlers.bridge.postMessage('first');"
    "</script></body></html>";

static const char scheme[] = "bench";

static void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer unused) {
    (void)content;
    (void)result;
    (void)unused;
    puts("{\"event\":\"bridge_call\"}");
    fflush(stdout);
}

static gboolean on_input_closed(GIOChannel* input, GIOCondition condition, gpointer unused) {
    (void)input;
    (void)condition;
    (void)unused;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static const char* content_type(const char* path) {
    static const char* const types[][2] = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".svg", "image/svg+xml"}, {".woff2", "font/woff2"},
    };
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        if (g_str_has_suffix(path, types[i][0])) return types[i][1];
    }
    return "application/octet-stream";
}

static void serve_folder(WebKitURISchemeRequest* request, gpointer folder) {
    gchar* file = g_build_filename(folder, webkit_uri_scheme_request_get_path(request), NULL);
    gchar* body = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (g_file_get_contents(file, &body, &size, &error)) {
        GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type(file));
        g_object_unref(stream);
    } else {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
    g_free(file);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bridge");
    g_signal_connect(content, "script-message-received::bridge", G_CALLBACK(on_message), NULL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (argc == 3) {
        WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
        webkit_web_context_register_uri_scheme(context, scheme, serve_folder, argv[1], NULL);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        gchar* uri = g_strdup_printf("%s://page/%s", scheme, argv[2]);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
        g_free(uri);
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    }
    gtk_widget_show_all(window);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input_closed, NULL);
    gtk_main();
    return 0;
}
