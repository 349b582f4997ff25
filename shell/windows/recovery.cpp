// A crashed web process.
//
// When the engine's web process ends by a crash or for using too much
// memory, the web view loads the URL it was showing again, at once. The
// third crash within a minute stops that: a bar above the page says so and
// offers a Reload button, so a page that brings the process down every time
// is not loaded in a loop. The document-start scripts (the bridge, the
// notification bridge script) are the web view's, so every reload gets them.

#include "shell/windows/recovery.hpp"

#include <memory>
#include <string>

#include "shell/gobject.hpp"
#include "shell/windows/accessible.hpp"
#include "shell/windows/crash_limit.hpp"

namespace taverix::shell {
namespace {

class Recovery : public std::enable_shared_from_this<Recovery> {
 public:
  explicit Recovery(WindowState& window) : view_(window.web_view) {}

  void on_terminated(WebKitWebProcessTerminationReason reason) noexcept {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* uri = webkit_web_view_get_uri(view_);
    uri_ = uri != nullptr ? uri : "";
    if (uri_.empty()) return;
    if (limit_.may_reload_after_crash(CrashLimit::Clock::now())) {
      // Not from inside the engine's signal: on the next turn of the loop.
      std::weak_ptr<Recovery> self = weak_from_this();
      g_idle_add_once(
          [](gpointer data) noexcept {
            auto* weak = static_cast<std::weak_ptr<Recovery>*>(data);
            if (auto recovery = weak->lock()) recovery->load();
            delete weak;
          },
          new std::weak_ptr<Recovery>(std::move(self)));
    } else {
      show_bar();
    }
  }

  // The widget that holds the web view, once the window is built.
  void place_bar(GtkBox* box) noexcept {
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    constexpr const char* message =
        "The page stopped working several times in a row, so Taverix did not load it again.";
    GtkWidget* label = gtk_label_new(message);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Reload", GTK_RESPONSE_ACCEPT);
    gtk_widget_show_all(bar);
    gtk_widget_hide(bar);
    gtk_widget_set_no_show_all(bar, TRUE);
    // Announced when it shows, by what it says (the toolkit names it "Warning").
    describe_announced(bar, ATK_ROLE_NOTIFICATION, message);

    // Above the page: just before the web view in its box (below a menubar).
    gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
    int position = 0;
    const std::unique_ptr<GList, FreeWith<g_list_free>> children(
        gtk_container_get_children(GTK_CONTAINER(box)));
    for (GList* c = children.get(); c != nullptr; c = c->next, ++position)
      if (c->data == GTK_WIDGET(view_)) break;
    gtk_box_reorder_child(box, bar, position);

    std::weak_ptr<Recovery> self = weak_from_this();
    connect<void(GtkInfoBar*, gint)>(bar, "response", [self](GtkInfoBar*, gint response) {
      if (response != GTK_RESPONSE_ACCEPT) return;
      if (auto recovery = self.lock()) recovery->load();
    });
    bar_ = bar;
  }

 private:
  void show_bar() noexcept {
    if (bar_ != nullptr) gtk_widget_show(bar_);
  }

  void load() noexcept {
    if (bar_ != nullptr) gtk_widget_hide(bar_);
    if (!uri_.empty()) webkit_web_view_load_uri(view_, uri_.c_str());
  }

  WebKitWebView* view_;  // owned by the window, as the bar is
  GtkWidget* bar_ = nullptr;
  std::string uri_;  // what the web view showed when its process ended
  CrashLimit limit_;
};

void watch_web_process(WindowState& window) {
  auto recovery = std::make_shared<Recovery>(window);
  recovery->place_bar(window.content_box);
  window.document_end.subscribe([recovery](const DocumentEnd& end) {
    if (end.why == DocumentEnd::Why::web_process_gone) recovery->on_terminated(end.reason);
  });
}

}  // namespace

void watch_web_processes(WindowsRoom& windows) {
  windows.on_window_built([](WindowState& window) { watch_web_process(window); });
}

}  // namespace taverix::shell
