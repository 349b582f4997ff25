// Windows with one web view each.

#include "shell/windows/window.hpp"

#include "shell/bridge/background.hpp"
#include "shell/bridge/schemes.hpp"
#include "shell/downloads/downloads.hpp"
#include "shell/events/delivery.hpp"
#include "shell/events/window_events.hpp"
#include "shell/expected.hpp"
#include "shell/labels.hpp"
#include "shell/launcher/attention.hpp"
#include "shell/menus/gtk_menus.hpp"
#include "shell/resources/documents.hpp"
#include "shell/state.hpp"
#include "shell/windows/accessible.hpp"
#include "shell/windows/geometry.hpp"
#include "shell/windows/offline.hpp"
#include "shell/windows/permissions.hpp"
#include "shell/windows/recovery.hpp"
#include "shell/windows/rendering.hpp"

namespace taverix::shell {
namespace {

void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME) {
  const std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>> script(
      webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// Page dialogs show nothing: alert returns at once, confirm yields false and
// prompt yields null. Leaving a page is never held up.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog) noexcept {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return TRUE;
}

// A page's request for a new window opens nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*) noexcept { return nullptr; }

// A local file never replaces the page: a file dropped onto the window (when
// the page does not take the drop itself) or any other way to a file: URL
// in the main frame is ignored.
bool leads_to_local_file(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const GChars scheme(g_uri_parse_scheme(uri != nullptr ? uri : ""));
  return scheme && g_ascii_strcasecmp(scheme.get(), "file") == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type) noexcept {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && leads_to_local_file(decision))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && download_attachment(decision)) return TRUE;
  return FALSE;
}

// A page whose certificate does not verify is never shown: in place of the
// engine's error page (which would carry the failing page's address and so
// its origin), a short native-made notice under no origin at all. No
// exception is ever added for the certificate.
gboolean on_tls_error(WebKitWebView* view, const char* failing_uri, GTlsCertificate*,
                      GTlsCertificateFlags) noexcept {
  const std::unique_ptr<GUri, FreeWith<g_uri_unref>> uri(
      g_uri_parse(failing_uri != nullptr ? failing_uri : "", G_URI_FLAGS_NONE, nullptr));
  const char* name = uri && g_uri_get_host(uri.get()) != nullptr ? g_uri_get_host(uri.get()) : "";
  const GChars host(g_markup_escape_text(name, -1));
  const std::string html =
      "<!doctype html><meta charset=utf-8><title>Not secure</title>"
      "<body style=\"font:15px system-ui,sans-serif;margin:3em;color:#333\">"
      "<h1 style=\"font-size:20px\">This page cannot be shown</h1>"
      "<p>The certificate of <b>" +
      std::string(host.get()) +
      "</b> could not be verified, so the connection to it is not secure.</p>";
  webkit_web_view_load_alternate_html(view, html.c_str(), "about:blank", nullptr);
  return TRUE;
}

// The web view's user content: document-start scripts, main frame only
// (but for the shell's every-frame ones), in this order: the shell's own,
// the modules', the page API and then the window's own.
Ref<WebKitUserContentManager> user_content(const AppState& state, const std::string& label,
                                           const std::vector<std::string>& window_scripts) {
  const DocumentStartScripts& scripts = state.document_start_scripts;
  auto manager = adopt(webkit_user_content_manager_new());
  for (const auto& s : scripts.shell_before_labels) add_script(manager.get(), s);
  add_script(manager.get(), labels_script(label, label));
  for (const auto& s : scripts.shell_after_labels) add_script(manager.get(), s);
  for (const auto& s : scripts.shell_every_frame)
    add_script(manager.get(), s, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  for (const auto& s : scripts.modules) add_script(manager.get(), s);
  if (state.context->config.app.page_api)
    for (const auto& s : state.context->page_api_scripts) add_script(manager.get(), s);
  for (const auto& s : window_scripts) add_script(manager.get(), s);
  return manager;
}

// A developer build's key for the inspector, Ctrl+Shift+I, taken before
// the page sees it.
gboolean on_inspector_key(GtkWidget* view, GdkEventKey* event, gpointer) noexcept {
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != (GDK_CONTROL_MASK | GDK_SHIFT_MASK) ||
      gdk_keyval_to_lower(event->keyval) != GDK_KEY_i)
    return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(view)));
  return TRUE;
}

// The window and its content box: at the top the box that holds the
// menubar, then the web view below it.
struct Frame {
  GtkWidget* window;
  GtkBox* content_box;
  GtkBox* menubar_box;
};

Frame make_frame(const AppState& state, const std::string& title) {
  GtkWidget* window = gtk_application_window_new(state.gtk_app.get());
  // The menubar is packed into the box (add_menubar) so its height can be
  // added to the inner size.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* menubar_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menubar_box, FALSE, FALSE, 0);
  return {window, GTK_BOX(box), GTK_BOX(menubar_box)};
}

// The default menubar at the top of the box; its natural height, or 0
// without a default menu.
int add_menubar(const AppState& state, WindowState& window) {
  if (!state.default_menu) return 0;
  window.menubar_widget = place_menubar(window.menubar_box, state.default_menu.get());
  int height = 0;
  gtk_widget_get_preferred_height(window.menubar_widget, nullptr, &height);
  return height;
}

WebKitWebView* make_web_view(const AppState& state, WebKitUserContentManager* manager,
                             WebKitSettings* settings) {
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context.get(),
                                   "user-content-manager", manager, "settings", settings, nullptr));
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
  if (this_build() == BuildKind::developer)
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_inspector_key), nullptr);
  return view;
}

// The window's own run events, and what ends with it: its document, its
// menubar, its entry and its labels.
void follow_window_lifetime(AppState& state, GtkWidget* window, const std::string& label) {
  AppState* raw = &state;
  connect<gboolean(GtkWidget*, GdkEvent*)>(window, "delete-event",
                                           [raw, label](GtkWidget*, GdkEvent*) -> gboolean {
                                             raw->emit(RunEventKind::window_close_requested, label);
                                             return FALSE;  // never prevented
                                           });
  connect<void(GtkWidget*)>(window, "destroy", [raw, label](GtkWidget*) {
    if (WindowState* w = raw->window(label))
      w->document_end.emit({DocumentEnd::Why::window_destroyed, {}, {}});
    raw->menus.menubar_of_window.erase(label);
    raw->windows.erase(label);
    raw->window_registry.labels.release(label, label);
    raw->emit(RunEventKind::window_destroyed, label);
    if (raw->windows.empty()) raw->emit(RunEventKind::exit_requested);
  });
}

// A new document in the main frame (navigation, reload) or a crashed web
// process ends the document shown: the window's document-end signal says so.
void signal_document_end(AppState& state, WebKitWebView* view, const std::string& label) {
  AppState* raw = &state;
  connect<void(WebKitWebView*, WebKitLoadEvent)>(
      view, "load-changed", [raw, label](WebKitWebView* v, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        WindowState* w = raw->window(label);
        if (w == nullptr) return;
        const char* uri = webkit_web_view_get_uri(v);
        w->document_end.emit({DocumentEnd::Why::new_document, uri != nullptr ? uri : "", {}});
      });
  connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [raw, label](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
        if (WindowState* w = raw->window(label))
          w->document_end.emit({DocumentEnd::Why::web_process_gone, {}, reason});
      });
}

// What follows the window once it is in the state: the end of its documents
// (in this order: events, resources, the bridge's call ledger and background
// work, permission requests, crash recovery, the tries of an unreachable
// service),
// its own events and its menubar.
void watch_window(AppState& state, WindowState& window) {
  end_events_with_document(window, state.events, state.event_delivery);
  end_resources_with_document(window, state.resources, state.menus);
  forget_calls_with_document(window, state.call_ledger);
  end_background_with_document(window, state.background);
  watch_window_events(state, window);
  watch_permission_requests(window, *state.context, *state.dispatcher,
                            state.window_registry.device_answers);
  watch_web_process(window);
  watch_reachability(window, *state.context);
  if (state.launcher) launcher::follow_attention(window.window, *state.launcher);
  // The default menubar shows until a page sets a menu of its own.
  window.menubar_display = make_menubar(state, window.label);
}

// The window's first size and place, in the work area of the monitor it
// opens on (fit.hpp): realized first, so that the frame the window manager
// will add and the titlebar GTK draws itself are known. The minimum stays
// the web view's size request, so a user may resize it either way. On
// Wayland the compositor places the window: the centring that GTK asks for
// is all there is, and the size only fits the output (geometry.cpp says
// what GTK 3 knows there).
void place_first(const WindowState& window, Size inner, std::optional<Size> min_inner,
                 int menubar_height) {
  GtkWidget* widget = GTK_WIDGET(window.window);
  gtk_widget_realize(widget);
  const FirstPlace place =
      fit_first_place(inner, min_inner,
                      opening_room(window.window, GTK_WIDGET(window.content_box), menubar_height));
  gtk_window_set_default_size(window.window, place.inner.width,
                              place.inner.height + menubar_height);
  if (!on_wayland(window)) gtk_window_move(window.window, place.x, place.y);
}

}  // namespace

WindowState* AppState::active_window() {
  GtkWindow* active = gtk_application_get_active_window(gtk_app.get());
  for (auto& [label, w] : windows)
    if (w.window == active) return &w;
  return windows.empty() ? nullptr : &windows.begin()->second;
}

WindowBuilder::WindowBuilder(App& app, std::string label, access::Url url)
    : app_(app), label_(std::move(label)), url_(std::move(url)) {}

WindowBuilder& WindowBuilder::title(std::string title) {
  title_ = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(int width, int height) {
  inner_ = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(int width, int height) {
  min_inner_ = Size{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::initialization_script_for_main_frame(std::string script) {
  scripts_.push_back(std::move(script));
  return *this;
}

std::expected<std::string, std::string> WindowBuilder::build() {
  AppState& state = app_.state();
  TAVERIX_CHECK(state.window_registry.labels.claim(label_, label_));

  const auto manager = user_content(state, label_, scripts_);
  const auto settings = web_settings(this_build());
  const Frame frame = make_frame(state, title_);
  WebKitWebView* view = make_web_view(state, manager.get(), settings.get());
  gtk_box_pack_start(frame.content_box, GTK_WIDGET(view), TRUE, TRUE, 0);
  describe_page_view(view);
  if (min_inner_)
    gtk_widget_set_size_request(GTK_WIDGET(view), min_inner_->width, min_inner_->height);

  follow_window_lifetime(state, frame.window, label_);
  signal_document_end(state, view, label_);
  WindowState& window = state.windows[label_];
  window.label = label_;
  window.window = GTK_WINDOW(frame.window);
  window.web_view = view;
  window.content_box = frame.content_box;
  window.menubar_box = frame.menubar_box;
  watch_window(state, window);

  // Start loading first: the web process gets going while the menubar is
  // made (its first text lays out the fonts) and the window is shown.
  const std::string uri = url_.href();
  webkit_web_view_load_uri(view, uri.c_str());
  const int menubar_height = add_menubar(state, window);
  place_first(window, inner_, min_inner_, menubar_height);
  gtk_widget_show_all(frame.window);
  gtk_window_present(GTK_WINDOW(frame.window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return label_;
}

}  // namespace taverix::shell
