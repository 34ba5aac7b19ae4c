#include "main_window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "bridge_message.hpp"
#include "bridge_reply.hpp"
#include "commands/bridge_texts.hpp"
#include "page_address.hpp"
#include "page_file_reply.hpp"
#include "window_size.hpp"

namespace brenvo::main {

struct MainWindow::Parts {
  MainWindowOptions options;
  MainWindow* owner = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  PageWatch page;
};

namespace {

using Parts = MainWindow::Parts;

template <class F>
GCallback callback(F* f) {
  return reinterpret_cast<GCallback>(f);
}

// WebKit's reply to one call, with the script context its answer is made in. WebKit lets go
// of that context when the page has been idle for a while; an answer that comes later (an
// agent that was stopped or slow) must then neither be made in it nor release it, since the
// last release would free the engine's machine from under the engine and break its heap.
// Such a context is kept for the run, and the late call is refused instead.
class WebKitPageReply final : public PageReply {
 public:
  WebKitPageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  WebKitPageReply(const WebKitPageReply&) = delete;
  WebKitPageReply& operator=(const WebKitPageReply&) = delete;
  ~WebKitPageReply() override {
    webkit_script_message_reply_unref(reply_);
    if (!orphaned()) g_object_unref(context_);
  }

  void resolve(const std::string& json) override {
    if (orphaned()) {
      webkit_script_message_reply_return_error_message(reply_,
                                                       "The answer came after the page moved on");
      return;
    }
    JSCValue* value = jsc_value_new_from_json(context_, json.c_str());
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(reply_, "The answer is not JSON");
      return;
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }
  void reject(const std::string& text) override {
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
  }

 private:
  // Whether this reply holds the last reference to its context: WebKit has let go of it.
  bool orphaned() const { return G_OBJECT(context_)->ref_count == 1; }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  auto page_reply = std::make_unique<WebKitPageReply>(reply, jsc_value_get_context(value));
  // Only the program's own page reaches the commands; any other document the view may
  // show (the blank page of a WebDriver session) gets a refusal.
  const char* shown = webkit_web_view_get_uri(parts->view);
  if (shown == nullptr || !is_page_address(shown)) {
    page_reply->reject("Commands are not allowed from this page");
    return TRUE;
  }
  // The bridge's script sends each call as its JSON text; any other value is written out.
  char* json =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  auto message = read_bridge_message(json != nullptr ? json : "");
  g_free(json);
  if (!message) {
    page_reply->reject(message.error().text);
    return TRUE;
  }
  commands::Responder responder =
      make_page_responder(g_main_context_default(), parts->page.ticket(), std::move(page_reply));
  const std::string name = message.value().command;
  commands::CommandCall call{name, std::move(message.value().args), responder};
  if (!parts->options.on_command || !parts->options.on_command(std::move(call))) {
    responder.answer(shared::fail(commands::unknown_command_text(name)));
  }
  return TRUE;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  PageFileReply reply = page_file_reply(*parts->options.pages, *parts->options.policy,
                                        webkit_uri_scheme_request_get_uri(request));
  const auto size = static_cast<gint64>(reply.body.size());
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status),
                                        reply.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

bool allowed_address(const Parts& parts, const char* uri) {
  if (uri == nullptr) return false;
  if (is_page_address(uri)) return true;
  // WebDriver opens its sessions on the blank page before it navigates.
  return parts.options.automation && std::string_view(uri) == "about:blank";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto* parts = static_cast<const Parts*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (allowed_address(*parts, webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The page opens web pages only through open_link; no second window exists.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      WebKitURIResponse* response =
          webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      if (allowed_address(*parts, webkit_uri_response_get_uri(response))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A committed load is a new document: answers to the old one's calls are dropped.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Parts*>(data)->page.advance();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  parts->page.advance();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The window keeps its page: a crashed or killed renderer gets a fresh one.
  webkit_web_view_load_uri(view, page_address(parts->options.settings->page).c_str());
}

// The page offers no downloads and no second window: of the view's own context menu only
// the editing entries stay.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        break;
      default:
        webkit_context_menu_remove(menu, item);
        break;
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  return parts->options.on_close_request && parts->options.on_close_request(*parts->owner) ? TRUE
                                                                                           : FALSE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  // The session drives the program's own window, bridge and page.
  gtk_widget_show(parts->window);
  return parts->view;
}

void on_view_close(WebKitWebView*, gpointer data) {
  // Only an automation session closes the view (the page cannot: it opened no window). The
  // session is over, and with it this copy of the program.
  auto* parts = static_cast<Parts*>(data);
  if (parts->options.on_automation_close) parts->options.on_automation_close();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, parts->options.product_name.c_str());
  guint64 number[3] = {0, 0, 0};
  const char* text = parts->options.version.c_str();
  for (auto& n : number) {
    char* end = nullptr;
    n = g_ascii_strtoull(text, &end, 10);
    if (end == nullptr || *end != '.') break;
    text = end + 1;
  }
  webkit_application_info_set_version(info, static_cast<guint64>(number[0]),
                                      static_cast<guint64>(number[1]),
                                      static_cast<guint64>(number[2]));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", callback(&on_automation_create_web_view), parts);
}

// The window is hidden most of the time (the sign-in entry starts it so), and a hidden
// window unmaps the view: WebKit would then align the page's timers to whole seconds after
// a few seconds, and the status poll would slow from every 1.5 s to every 2 s.
void keep_timers_while_hidden(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) ==
        "HiddenPageDOMTimerThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

WebKitWebContext* make_web_context(const MainWindowOptions& options) {
  if (options.data_folder.empty()) return webkit_web_context_new();
  WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                   options.data_folder.c_str(), "base-cache-directory",
                   options.cache_folder.empty() ? nullptr : options.cache_folder.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

// The work area (the screen less its panels) of the monitor that a centred window opens
// on: the one under the pointer, else the primary one, else the first.
std::optional<WindowSize> work_area_where_windows_open() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer != nullptr) {
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return WindowSize{area.width, area.height};
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {
  parts_->owner = this;
}

MainWindow::~MainWindow() {
  if (parts_->window != nullptr) gtk_widget_destroy(parts_->window);
  if (parts_->content != nullptr) g_object_unref(parts_->content);
  if (parts_->web_context != nullptr) g_object_unref(parts_->web_context);
}

shared::Result<std::unique_ptr<MainWindow>> MainWindow::create(MainWindowOptions options) {
  if (options.settings == nullptr || options.pages == nullptr || options.policy == nullptr) {
    return shared::fail("the window has no settings");
  }
  auto parts = std::make_unique<Parts>();
  parts->options = std::move(options);
  std::unique_ptr<MainWindow> window(new MainWindow(std::move(parts)));
  Parts* p = window->parts_.get();
  const config::MainWindowSettings& settings = *p->options.settings;

  p->web_context = make_web_context(p->options);
  webkit_web_context_register_uri_scheme(p->web_context, std::string(kPageScheme).c_str(),
                                         &on_page_request, p, nullptr);
  g_signal_connect(p->web_context, "download-started", callback(&on_download_started), p);
  if (p->options.automation) {
    webkit_web_context_set_automation_allowed(p->web_context, TRUE);
    g_signal_connect(p->web_context, "automation-started", callback(&on_automation_started), p);
  }

  p->content = webkit_user_content_manager_new();
  const std::string start_script = bridge_start_script(p->options.policy->freeze_script);
  WebKitUserScript* script =
      webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(p->content, script);
  webkit_user_script_unref(script);
  g_signal_connect(p->content, "script-message-with-reply-received::brenvoHost",
                   callback(&on_script_message), p);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          p->content, kBridgeHandlerName, nullptr)) {
    return shared::fail("the command bridge could not be registered");
  }

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(web_settings, settings.javascript_disabled ? FALSE : TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_developer_extras(web_settings, settings.devtools ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  // Compositing off: the page is a flat document, and the web process then needs about a
  // third less memory and paints its first frame sooner.
  webkit_settings_set_hardware_acceleration_policy(web_settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  keep_timers_while_hidden(web_settings);

  p->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p->web_context,
                                         "user-content-manager", p->content, "settings",
                                         web_settings, "is-controlled-by-automation",
                                         p->options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(web_settings);
  g_signal_connect(p->view, "decide-policy", callback(&on_decide_policy), p);
  g_signal_connect(p->view, "create", callback(&on_create), p);
  g_signal_connect(p->view, "load-changed", callback(&on_load_changed), p);
  g_signal_connect(p->view, "context-menu", callback(&on_context_menu), p);
  g_signal_connect(p->view, "web-process-terminated", callback(&on_web_process_terminated), p);
  if (p->options.automation) g_signal_connect(p->view, "close", callback(&on_view_close), p);

  p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(p->window);
  gtk_window_set_title(gtk_window, std::string(settings.title).c_str());
  const WindowSize first =
      first_window_size({static_cast<int>(settings.width), static_cast<int>(settings.height)},
                        {static_cast<int>(settings.min_width.value_or(0)),
                         static_cast<int>(settings.min_height.value_or(0))},
                        work_area_where_windows_open());
  gtk_window_set_default_size(gtk_window, first.width, first.height);
  if (settings.min_width || settings.min_height) {
    gtk_widget_set_size_request(p->window, static_cast<gint>(settings.min_width.value_or(-1)),
                                static_cast<gint>(settings.min_height.value_or(-1)));
  }
  gtk_window_set_resizable(gtk_window, settings.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(gtk_window, settings.decorations ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(gtk_window, settings.skip_taskbar ? TRUE : FALSE);
  if (settings.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (p->options.icon != nullptr && p->options.icon->width > 0 && p->options.icon->height > 0) {
    const auto& icon = *p->options.icon;
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(pixels);
    gtk_window_set_icon(gtk_window, pixbuf);
    g_object_unref(pixbuf);
  }
  if (p->options.application != nullptr) {
    gtk_application_add_window(p->options.application, gtk_window);
  }
  g_signal_connect(p->window, "delete-event", callback(&on_delete_event), p);
  gtk_container_add(GTK_CONTAINER(p->window), GTK_WIDGET(p->view));
  gtk_widget_show(GTK_WIDGET(p->view));

  webkit_web_view_load_uri(p->view, page_address(settings.page).c_str());
  if (settings.visible) gtk_widget_show(p->window);
  return window;
}

std::string_view MainWindow::label() const {
  return parts_->options.settings->label;
}

bool MainWindow::show() {
  gtk_widget_show(parts_->window);
  return true;
}

bool MainWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(parts_->window));
  return true;
}

bool MainWindow::set_focus() {
  gtk_window_present(GTK_WINDOW(parts_->window));
  return true;
}

bool MainWindow::hide() {
  gtk_widget_hide(parts_->window);
  return true;
}

}  // namespace brenvo::main
