// The windows room: windows with one web view each, made, placed and shown,
// the signals that end their documents, and the hook the other rooms follow
// every window through.

#include "shell/windows/window.hpp"

#include "shell/expected.hpp"
#include "shell/labels.hpp"
#include "shell/windows/accessible.hpp"
#include "shell/windows/geometry.hpp"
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
  return FALSE;  // a response is the downloads' to decide (downloads.hpp)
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
Ref<WebKitUserContentManager> user_content(const DocumentStartScripts& scripts,
                                           const std::string& label,
                                           const std::vector<std::string>& window_scripts) {
  auto manager = adopt(webkit_user_content_manager_new());
  for (const auto& s : scripts.shell_before_labels) add_script(manager.get(), s);
  add_script(manager.get(), labels_script(label, label));
  for (const auto& s : scripts.shell_after_labels) add_script(manager.get(), s);
  for (const auto& s : scripts.shell_every_frame)
    add_script(manager.get(), s, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  for (const auto& s : scripts.modules) add_script(manager.get(), s);
  for (const auto& s : scripts.page_api) add_script(manager.get(), s);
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

Frame make_frame(GtkApplication* app, const std::string& title) {
  GtkWidget* window = gtk_application_window_new(app);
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

// The application's menubar (the default menu) at the top of the box; its
// natural height, or 0 without one.
int add_menubar(GtkApplication* app, WindowState& window) {
  GMenuModel* model = gtk_application_get_menubar(app);
  if (model == nullptr) return 0;
  window.menubar_widget = place_menubar(window.menubar_box, model);
  int height = 0;
  gtk_widget_get_preferred_height(window.menubar_widget, nullptr, &height);
  return height;
}

WebKitWebView* make_web_view(WebKitWebContext* web_context, WebKitUserContentManager* manager,
                             WebKitSettings* settings) {
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                   "user-content-manager", manager, "settings", settings, nullptr));
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
  if (this_build() == BuildKind::developer)
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_inspector_key), nullptr);
  return view;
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

// Says that a menubar and its menus show, once GTK has given it its first
// place. The accessibility bridge reads a menubar's states as it arrives,
// before any allocation, when GTK counts it as off the screen; its map came
// earlier still, so nothing would correct that, and a screen reader's copy
// of it, which follows the changes it is told of, would never show.
void tell_showing(GtkWidget* menubar, GdkRectangle*, gpointer) noexcept {
  g_signal_handlers_disconnect_by_func(menubar, reinterpret_cast<gpointer>(tell_showing), nullptr);
  if (!gtk_widget_get_mapped(menubar)) return;
  atk_object_notify_state_change(gtk_widget_get_accessible(menubar), ATK_STATE_SHOWING, TRUE);
  const std::unique_ptr<GList, FreeWith<g_list_free>> items(
      gtk_container_get_children(GTK_CONTAINER(menubar)));
  for (GList* item = items.get(); item != nullptr; item = item->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(item->data)))
      atk_object_notify_state_change(gtk_widget_get_accessible(GTK_WIDGET(item->data)),
                                     ATK_STATE_SHOWING, TRUE);
}

}  // namespace

WindowsRoom::WindowsRoom(GtkApplication* app, const Ref<WebKitWebContext>& web_context,
                         const DocumentStartScripts& scripts, const RunEventSink& run_events)
    : app_(app), web_context_(web_context), scripts_(scripts), run_events_(run_events) {}

void WindowsRoom::on_window_built(Built built) { built_.push_back(std::move(built)); }

WindowState* WindowsRoom::active_window() {
  GtkWindow* active = app_ != nullptr ? gtk_application_get_active_window(app_) : nullptr;
  for (auto& [label, w] : windows_)
    if (w.window == active) return &w;
  return windows_.empty() ? nullptr : &windows_.begin()->second;
}

// The window's own run events, and what ends with it: its document, its
// entry and its label.
void WindowsRoom::follow_lifetime(GtkWidget* window, const std::string& label) {
  connect<gboolean(GtkWidget*, GdkEvent*)>(window, "delete-event",
                                           [this, label](GtkWidget*, GdkEvent*) -> gboolean {
                                             emit(RunEventKind::window_close_requested, label);
                                             return FALSE;  // never prevented
                                           });
  connect<void(GtkWidget*)>(window, "destroy", [this, label](GtkWidget*) {
    if (WindowState* w = this->window(label))
      w->document_end.emit({DocumentEnd::Why::window_destroyed, {}, {}});
    windows_.erase(label);
    labels_.release(label, label);
    emit(RunEventKind::window_destroyed, label);
    if (windows_.empty()) emit(RunEventKind::exit_requested);
  });
}

// A new document in the main frame (navigation, reload) or a crashed web
// process ends the document shown: the window's document-end signal says so.
void WindowsRoom::signal_document_end(WebKitWebView* view, const std::string& label) {
  connect<void(WebKitWebView*, WebKitLoadEvent)>(
      view, "load-changed", [this, label](WebKitWebView* v, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        WindowState* w = window(label);
        if (w == nullptr) return;
        const char* uri = webkit_web_view_get_uri(v);
        w->document_end.emit({DocumentEnd::Why::new_document, uri != nullptr ? uri : "", {}});
      });
  connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [this, label](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
        if (WindowState* w = window(label))
          w->document_end.emit({DocumentEnd::Why::web_process_gone, {}, reason});
      });
}

std::expected<std::string, std::string> WindowsRoom::open(const WindowSpec& spec) {
  const std::string& label = spec.label;
  TAVERIX_CHECK(labels_.claim(label, label));

  const auto manager = user_content(scripts_, label, spec.scripts);
  const auto settings = web_settings(this_build());
  const Frame frame = make_frame(app_, spec.title);
  WebKitWebView* view = make_web_view(web_context_.get(), manager.get(), settings.get());
  gtk_box_pack_start(frame.content_box, GTK_WIDGET(view), TRUE, TRUE, 0);
  describe_page_view(view);
  if (spec.min_inner)
    gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_inner->width, spec.min_inner->height);

  follow_lifetime(frame.window, label);
  signal_document_end(view, label);
  WindowState& window = windows_[label];
  window.label = label;
  window.window = GTK_WINDOW(frame.window);
  window.web_view = view;
  window.content_box = frame.content_box;
  window.menubar_box = frame.menubar_box;
  for (const Built& built : built_) built(window);

  // Start loading first: the web process gets going while the menubar is
  // made (its first text lays out the fonts) and the window is shown.
  webkit_web_view_load_uri(view, spec.uri.c_str());
  const int menubar_height = add_menubar(app_, window);
  place_first(window, spec.inner, spec.min_inner, menubar_height);
  gtk_widget_show_all(frame.window);
  gtk_window_present(GTK_WINDOW(frame.window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return label;
}

GtkWidget* place_menubar(GtkBox* box, GMenuModel* model) {
  GtkWidget* menubar = gtk_menu_bar_new_from_model(model);
  // Added, not packed: of the ways into a box, only gtk_container_add tells
  // the box's accessible of its new child. A menubar that replaces another
  // in a window the accessibility bridge already walked is then walked too,
  // and its items get their accessibles (which report "selected", and the
  // menu's selection changes) before the first one is selected; packed, it
  // stays unknown until a screen reader asks, and the first F10 and Down
  // give a focus without a focused state. It goes in a box of its own, where
  // it is the first child, so the index the box gives is where it stays.
  gtk_container_add(GTK_CONTAINER(box), menubar);
  g_signal_connect(menubar, "size-allocate", G_CALLBACK(tell_showing), nullptr);
  gtk_widget_show_all(menubar);
  return menubar;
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
  return app_.windows().open(WindowSpec{label_, url_.href(), title_, inner_, min_inner_, scripts_});
}

}  // namespace taverix::shell
