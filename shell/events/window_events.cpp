// The events a window tells its listeners about itself. Nothing is computed
// for an event nobody listens to; resized and moved go out at most once per
// frame, with the latest geometry, however many changes the frame saw.

#include "shell/events/window_events.hpp"

#include "shell/focus.hpp"
#include "shell/state.hpp"
#include "shell/windows/geometry.hpp"

namespace taverix::shell {
namespace {

struct WindowRef {
  AppState* state;
  std::string label;
};

gboolean on_frame(GtkWidget*, GdkFrameClock*, gpointer data) noexcept {
  const auto& ref = *static_cast<WindowRef*>(data);
  WindowState* window = ref.state->window(ref.label);
  if (window == nullptr) return G_SOURCE_REMOVE;
  window->geometry_tick = 0;
  try {
    if (std::exchange(window->resize_pending, false)) {
      const Size size = inner_size(*window);
      if (size != window->last_inner_size) {
        window->last_inner_size = size;
        ref.state->events.emit_to(ref.label, "window:resized", to_json(size));
      }
    }
    if (std::exchange(window->move_pending, false)) {
      const Point position = outer_position(*window);
      if (position != window->last_outer_position) {
        window->last_outer_position = position;
        ref.state->events.emit_to(ref.label, "window:moved", to_json(position));
      }
    }
  } catch (const std::exception&) {
    // Out of memory: this frame's events are dropped.
  }
  return G_SOURCE_REMOVE;
}

void schedule_frame(AppState& state, WindowState& window) {
  if (window.geometry_tick != 0) return;
  auto ref = std::make_unique<WindowRef>(WindowRef{&state, window.label});
  window.geometry_tick = gtk_widget_add_tick_callback(
      GTK_WIDGET(window.window), on_frame, ref.release(),
      [](gpointer data) noexcept { delete static_cast<WindowRef*>(data); });
}

}  // namespace

void watch_window_events(AppState& state, WindowState& window) {
  AppState* raw = &state;
  const std::string label = window.label;
  window.last_inner_size = inner_size(window);
  window.last_outer_position = outer_position(window);

  connect<void(GtkWidget*, GdkRectangle*)>(
      window.web_view, "size-allocate", [raw, label](GtkWidget*, GdkRectangle*) {
        WindowState* w = raw->window(label);
        if (w == nullptr) return;
        if (raw->events.has_listeners("window:resized", label)) {
          w->resize_pending = true;
          schedule_frame(*raw, *w);
        } else {
          w->last_inner_size = inner_size(*w);
        }
      });
  // A Wayland compositor tells a window nothing of where it is: no
  // window:moved there.
  if (!on_wayland(window))
    connect<gboolean(GtkWidget*, GdkEvent*)>(
        window.window, "configure-event", [raw, label](GtkWidget*, GdkEvent*) -> gboolean {
          WindowState* w = raw->window(label);
          if (w == nullptr) return FALSE;
          if (raw->events.has_listeners("window:moved", label)) {
            w->move_pending = true;
            schedule_frame(*raw, *w);
          } else {
            w->last_outer_position = outer_position(*w);
          }
          return FALSE;  // GTK goes on handling it
        });
  on_focus_changed(window.window, [raw, label](bool focused) {
    const char* name = focused ? "window:focus" : "window:blur";
    if (raw->events.has_listeners(name, label)) raw->events.emit_to(label, name, nullptr);
  });
  connect<void(GObject*, GParamSpec*)>(
      window.window, "notify::scale-factor", [raw, label](GObject* object, GParamSpec*) {
        if (raw->events.has_listeners("window:scale-factor-changed", label))
          raw->events.emit_to(label, "window:scale-factor-changed",
                              {{"scaleFactor", gtk_widget_get_scale_factor(GTK_WIDGET(object))}});
      });
}

void theme_changed(AppState& state, std::string_view theme) {
  for (const auto& [label, window] : state.windows)
    state.events.emit_to(label, "window:theme-changed", theme);
}

}  // namespace taverix::shell
