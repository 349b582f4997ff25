#pragma once
// A window with its one web view as the GTK layer's rooms share it, and the
// signal that tells them when the document the web view shows has ended.
// GTK layer only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "shell/labels.hpp"
#include "shell/menus/display.hpp"
#include "shell/windows/device_answers.hpp"

namespace taverix::shell {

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

// What the windows keep across windows for the life of the process: the
// labels taken, and the user's answers when a page asked for a device.
struct WindowRegistry {
  LabelRegistry labels;
  DeviceAnswers device_answers;
};

}  // namespace taverix::shell
