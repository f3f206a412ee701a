// The yardstick of bench/desktop_startup.py: the least a WebKitGTK window
// can do to paint a trivial page and to get its first call to the host. One
// window of the app's main window's size, one web view, a page of a heading
// and a line of text whose only script posts one message; the message
// prints the line the desktop app prints for its page's first bridge call.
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

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bridge");
    g_signal_connect(content, "script-message-received::bridge", G_CALLBACK(on_message), NULL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input_closed, NULL);
    gtk_main();
    return 0;
}
