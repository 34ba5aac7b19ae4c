/* Loaded with LD_PRELOAD into the program and into the bare baseline alike, so both report
 * their first frame the same way. WebKitGTK has no public first-paint signal: once a view's
 * first load finishes, the hook waits for the page's next animation frame and writes
 * "first-paint-ms <CLOCK_MONOTONIC in ms>" to standard error. It wraps the web view's load
 * calls to find the view; the call itself goes on unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static void frame_done(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  double at = now_ms();
  if (value) {
    fprintf(stderr, "first-paint-ms %.3f\n", at);
    g_object_unref(value);
  } else {
    fprintf(stderr, "first-paint-error %s\n", error ? error->message : "?");
    g_clear_error(&error);
  }
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  fprintf(stderr, "load-finished-ms %.3f\n", now_ms());
  g_signal_handlers_disconnect_by_func(view, load_changed, NULL);
  /* An isolated world: the page's content security policy does not apply to it, and its
   * animation frames are the page's own. */
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((r) => requestAnimationFrame(() => r())); return 1;", -1, NULL,
      "brenvo-bench", NULL, NULL, frame_done, NULL);
}

static void watch(WebKitWebView* view) {
  static const char key[] = "brenvo-bench-watched";
  if (g_object_get_data(G_OBJECT(view), key)) return;
  g_object_set_data(G_OBJECT(view), key, GINT_TO_POINTER(1));
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  static void (*real)(WebKitWebView*, const gchar*);
  if (!real)
    real = (void (*)(WebKitWebView*, const gchar*))dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  watch(view);
  real(view, uri);
}

void webkit_web_view_load_request(WebKitWebView* view, WebKitURIRequest* request) {
  static void (*real)(WebKitWebView*, WebKitURIRequest*);
  if (!real)
    real = (void (*)(WebKitWebView*, WebKitURIRequest*))dlsym(RTLD_NEXT,
                                                              "webkit_web_view_load_request");
  watch(view);
  real(view, request);
}
