/* The baseline of the start benchmark: a bare GTK window with one WebKitWebView, the same
 * default size as the program's window, showing one page of a given byte size from a custom
 * scheme. Usage: bare_webview BYTES [--no-compositing]. Nothing else: no bridge, no tray, no
 * agent. With --no-compositing the view never uses accelerated compositing, as the program's
 * does, so the two can be compared with the same drawing road as well as with the default. */
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gchar* page;
static gsize page_size;
static gboolean no_compositing;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* body = g_memory_input_stream_new_from_data(page, (gssize)page_size, NULL);
  webkit_uri_scheme_request_finish(request, body, (gint64)page_size, "text/html");
  g_object_unref(body);
}

/* A small visible document padded with a comment to exactly `size` bytes. */
static void make_page(gsize size) {
  const char* head =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bare</title>"
      "<style>body{font:16px sans-serif;margin:2rem}</style></head><body><h1>Bare window</h1>"
      "<p>The same number of bytes as the program's page.</p><!--";
  const char* tail = "--></body></html>";
  gsize fixed = strlen(head) + strlen(tail);
  page_size = size > fixed ? size : fixed;
  page = g_malloc(page_size);
  memcpy(page, head, strlen(head));
  memset(page + strlen(head), 'x', page_size - fixed);
  memcpy(page + page_size - strlen(tail), tail, strlen(tail));
}

static void activate(GtkApplication* app, gpointer data) {
  (void)data;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (no_compositing) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
}

int main(int argc, char** argv) {
  make_page(argc > 1 ? (gsize)strtoull(argv[1], NULL, 10) : 0);
  no_compositing = argc > 2 && strcmp(argv[2], "--no-compositing") == 0;
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  char* args[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
