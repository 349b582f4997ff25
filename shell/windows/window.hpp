#pragma once
// The windows room: windows with one web view each, as the GTK layer's
// rooms share them, the one hook through which a room follows every window
// built (and, on the window's signal, the end of each document its web view
// shows), and the making of a window. GTK layer only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.hpp"
#include "shell/gobject.hpp"
#include "shell/labels.hpp"

namespace taverix::shell {

class MenuDisplay;

struct Point {
  bool operator==(const Point&) const = default;
  int x = 0;
  int y = 0;
};

// Why the document a web view showed ended.
struct DocumentEnd {
  enum class Why {
    new_document,      // the main frame committed another one (navigation, reload)
    web_process_gone,  // the web process ended (a crash, too much memory, or us)
    window_destroyed,
  };
  Why why;
  std::string new_uri;                         // new_document: the document committed
  WebKitWebProcessTerminationReason reason{};  // web_process_gone: how the process ended
};

// One web view's "document ended" signal. What a document set up natively
// (listeners, undelivered events, resources, permission questions) ends with
// it; each room that keeps such things subscribes when the window is built.
// Subscribers hear the signal in the order they subscribed.
class DocumentEndSignal {
 public:
  using Subscriber = std::function<void(const DocumentEnd&)>;
  void subscribe(Subscriber subscriber) { subscribers_.push_back(std::move(subscriber)); }
  void emit(const DocumentEnd& end) const {
    for (const auto& subscriber : subscribers_) subscriber(end);
  }

 private:
  std::vector<Subscriber> subscribers_;
};

struct WindowState {
  std::string label;
  GtkWindow* window = nullptr;        // owned by GTK's list of toplevels
  WebKitWebView* web_view = nullptr;  // owned by the window

  // The window's one child, top to bottom: the menubar's box, the crash bar
  // and the web view.
  GtkBox* content_box = nullptr;
  // The box that holds the menubar (when one shows) and nothing else; the
  // menubar widget in it now, and what keeps it up to date.
  GtkBox* menubar_box = nullptr;
  GtkWidget* menubar_widget = nullptr;
  std::shared_ptr<MenuDisplay> menubar_display;

  DocumentEndSignal document_end;

  // What the window's events last told its listeners, and the frame tick
  // that sends the next resized/moved once per frame (0: none scheduled).
  Size last_inner_size;
  Point last_outer_position;
  guint geometry_tick = 0;
  bool resize_pending = false;
  bool move_pending = false;
  // Whether its listeners last heard window:focus (false: window:blur, or
  // nothing yet).
  bool told_active = false;
};

// The open windows, by label (each window's web view has the same label).
using Windows = std::map<std::string, WindowState, std::less<>>;

// The document-start scripts every web view gets, main frame only, in this
// order: the shell's own around the labels script, then the modules', then
// the page API (when the configuration asks for it). The window's own
// scripts follow them. `shell_every_frame` run after the shell's own in the
// main frame and in every frame too.
struct DocumentStartScripts {
  std::vector<std::string> shell_before_labels;
  std::vector<std::string> shell_after_labels;
  std::vector<std::string> shell_every_frame;
  std::vector<std::string> modules;
  std::vector<std::string> page_api;
};

// Where run events go: the app's handler, once it runs.
using RunEventSink = std::function<void(const RunEvent&)>;

// A window to make: what WindowBuilder was told.
struct WindowSpec {
  std::string label;
  std::string uri;
  std::string title;
  Size inner;
  std::optional<Size> min_inner;
  std::vector<std::string> scripts;
};

class WindowsRoom {
 public:
  // `web_context` is made when the application starts, before any window;
  // the room refers to it and to `scripts` and `run_events`, which outlive it.
  WindowsRoom(GtkApplication* app, const Ref<WebKitWebContext>& web_context,
              const DocumentStartScripts& scripts, const RunEventSink& run_events);
  WindowsRoom(const WindowsRoom&) = delete;
  WindowsRoom& operator=(const WindowsRoom&) = delete;

  // The hook: `built` runs for every window made from now on, in the order
  // of subscription, once the window is in the room and before its web view
  // loads. A room that keeps something of a window or of its documents
  // subscribes here, and to the window's `document_end` from it.
  using Built = std::function<void(WindowState&)>;
  void on_window_built(Built built);

  // Makes, places and shows the window and starts its load; its label, or
  // an error text (a label already taken).
  std::expected<std::string, std::string> open(const WindowSpec& spec);

  WindowState* window(std::string_view label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
  }
  const WindowState* window(std::string_view label) const {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
  }
  const WindowState* window_of(const WebKitWebView* view) const {
    for (const auto& [label, w] : windows_)
      if (w.web_view == view) return &w;
    return nullptr;
  }
  // The application's active window, else the first one; nullptr without any.
  WindowState* active_window();
  Windows& all() { return windows_; }
  const Windows& all() const { return windows_; }

  void emit(RunEventKind kind, std::string label = {}) const {
    if (run_events_) run_events_(RunEvent{kind, std::move(label)});
  }

 private:
  void follow_lifetime(GtkWidget* window, const std::string& label);
  void signal_document_end(WebKitWebView* view, const std::string& label);

  GtkApplication* app_;
  const Ref<WebKitWebContext>& web_context_;
  const DocumentStartScripts& scripts_;
  const RunEventSink& run_events_;
  Windows windows_;
  LabelRegistry labels_;  // for the life of the process
  std::vector<Built> built_;
};

// A menubar of `model` in `box`, the window's box that holds the menubar
// alone, shown. The window's first menubar and every later one are made by
// it, so that assistive technologies learn of each one as it arrives.
GtkWidget* place_menubar(GtkBox* box, GMenuModel* model);

}  // namespace taverix::shell
