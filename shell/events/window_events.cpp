// The events a window tells its listeners about itself. Nothing is computed
// for an event nobody listens to; resized and moved go out at most once per
// frame, with the latest geometry, however many changes the frame saw.

#include "shell/events/window_events.hpp"

#include "shell/events/hub.hpp"
#include "shell/focus.hpp"
#include "shell/windows/geometry.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace {

struct WindowRef {
  WindowsRoom* windows;
  EventHub* events;
  std::string label;
};

gboolean on_frame(GtkWidget*, GdkFrameClock*, gpointer data) noexcept {
  const auto& ref = *static_cast<WindowRef*>(data);
  WindowState* window = ref.windows->window(ref.label);
  if (window == nullptr) return G_SOURCE_REMOVE;
  window->geometry_tick = 0;
  try {
    if (std::exchange(window->resize_pending, false)) {
      const Size size = inner_size(*window);
      if (size != window->last_inner_size) {
        window->last_inner_size = size;
        ref.events->emit_to(ref.label, "window:resized", to_json(size));
      }
    }
    if (std::exchange(window->move_pending, false)) {
      const Point position = outer_position(*window);
      if (position != window->last_outer_position) {
        window->last_outer_position = position;
        ref.events->emit_to(ref.label, "window:moved", to_json(position));
      }
    }
  } catch (const std::exception&) {
    // Out of memory: this frame's events are dropped.
  }
  return G_SOURCE_REMOVE;
}

void schedule_frame(WindowsRoom& windows, EventHub& events, WindowState& window) {
  if (window.geometry_tick != 0) return;
  auto ref = std::make_unique<WindowRef>(WindowRef{&windows, &events, window.label});
  window.geometry_tick = gtk_widget_add_tick_callback(
      GTK_WIDGET(window.window), on_frame, ref.release(),
      [](gpointer data) noexcept { delete static_cast<WindowRef*>(data); });
}

// Tells the window's listeners of its focus when it differs from what they
// heard last.
void tell_focus(EventHub& events, WindowState& window, bool active) {
  if (window.told_active == active) return;
  window.told_active = active;
  const char* name = active ? "window:focus" : "window:blur";
  if (events.has_listeners(name, window.label)) events.emit_to(window.label, name, nullptr);
}

// How long after the last menu closed the focus is taken as settled: the
// focus comes back when the grab ends (X11) or the popup is gone (Wayland),
// and a panel's menu's close reaches us over the bus in no set order with it.
constexpr guint settle_ms = 250;

}  // namespace

FocusHold::~FocusHold() {
  if (settle_ != 0) g_source_remove(settle_);
}

FocusHold::Token FocusHold::hold() {
  ++menus_;
  if (settle_ != 0) {
    g_source_remove(settle_);
    settle_ = 0;
  }
  return Token(static_cast<void*>(this),
               [this, alive = std::weak_ptr<int>(alive_)](void*) noexcept {
                 if (!alive.expired()) release();
               });
}

void FocusHold::release() {
  if (menus_ > 0 && --menus_ > 0) return;
  if (settle_ != 0) g_source_remove(settle_);
  settle_ = g_timeout_add(
      settle_ms,
      [](gpointer data) noexcept -> gboolean {
        auto& self = *static_cast<FocusHold*>(data);
        self.settle_ = 0;
        for (auto& [label, window] : self.windows_.all())
          tell_focus(self.events_, window, has_focus(window.window));
        return G_SOURCE_REMOVE;
      },
      this);
}

void watch_window_events(WindowsRoom& windows, EventHub& events, const FocusHold& focus_hold,
                         WindowState& window) {
  WindowsRoom* rooms = &windows;
  EventHub* hub = &events;
  const FocusHold* hold = &focus_hold;
  const std::string label = window.label;
  window.last_inner_size = inner_size(window);
  window.last_outer_position = outer_position(window);

  connect<void(GtkWidget*, GdkRectangle*)>(window.web_view, "size-allocate",
                                           [rooms, hub, label](GtkWidget*, GdkRectangle*) {
                                             WindowState* w = rooms->window(label);
                                             if (w == nullptr) return;
                                             if (hub->has_listeners("window:resized", label)) {
                                               w->resize_pending = true;
                                               schedule_frame(*rooms, *hub, *w);
                                             } else {
                                               w->last_inner_size = inner_size(*w);
                                             }
                                           });
  // A Wayland compositor tells a window nothing of where it is: no
  // window:moved there.
  if (!on_wayland(window))
    connect<gboolean(GtkWidget*, GdkEvent*)>(
        window.window, "configure-event", [rooms, hub, label](GtkWidget*, GdkEvent*) -> gboolean {
          WindowState* w = rooms->window(label);
          if (w == nullptr) return FALSE;
          if (hub->has_listeners("window:moved", label)) {
            w->move_pending = true;
            schedule_frame(*rooms, *hub, *w);
          } else {
            w->last_outer_position = outer_position(*w);
          }
          return FALSE;  // GTK goes on handling it
        });
  on_focus_changed(window.window, [rooms, hub, hold, label](bool focused) {
    WindowState* w = rooms->window(label);
    if (w == nullptr || hold->holding()) return;  // told once it settles
    tell_focus(*hub, *w, focused);
  });
  connect<void(GObject*, GParamSpec*)>(
      window.window, "notify::scale-factor", [hub, label](GObject* object, GParamSpec*) {
        if (hub->has_listeners("window:scale-factor-changed", label))
          hub->emit_to(label, "window:scale-factor-changed",
                       {{"scaleFactor", gtk_widget_get_scale_factor(GTK_WIDGET(object))}});
      });
}

void theme_changed(const WindowsRoom& windows, EventHub& events, std::string_view theme) {
  for (const auto& [label, window] : windows.all())
    events.emit_to(label, "window:theme-changed", theme);
}

}  // namespace taverix::shell
