// plugin:window|* -- what a page may ask about its windows and the screens,
// read from the live GTK window and GDK monitors on every call, and the one
// action it may take on a window: toggling maximised.

#include "shell/events/theme.hpp"
#include "shell/focus.hpp"
#include "shell/modules/tables.hpp"
#include "shell/modules/targets.hpp"
#include "shell/windows/geometry.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<WindowModule>;

using nlohmann::json;

json title(WindowState& w) {
  const char* text = gtk_window_get_title(w.window);
  return text != nullptr ? text : "";
}
json inner_size_of(WindowState& w) { return to_json(inner_size(w)); }
json outer_size_of(WindowState& w) { return to_json(outer_size(w)); }
json inner_position_of(WindowState& w) { return to_json(inner_position(w)); }
json outer_position_of(WindowState& w) { return to_json(outer_position(w)); }
json scale_factor(WindowState& w) { return scale_of(w); }

template <GdkWindowState Flag>
json window_state_is(WindowState& w) {
  return has_window_state(w.window, Flag);
}
json is_focused(WindowState& w) { return has_focus(w.window); }
json is_visible(WindowState& w) { return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE; }
json is_decorated(WindowState& w) { return gtk_window_get_decorated(w.window) != FALSE; }
json is_resizable(WindowState& w) { return gtk_window_get_resizable(w.window) != FALSE; }
json is_enabled(WindowState& w) { return gtk_widget_get_sensitive(GTK_WIDGET(w.window)) != FALSE; }
json is_closable(WindowState& w) { return gtk_window_get_deletable(w.window) != FALSE; }
// GTK has no switch for these: a normal window can be iconified, and
// maximised when it is resizable.
json is_minimizable(WindowState& w) {
  return gtk_window_get_type_hint(w.window) == GDK_WINDOW_TYPE_HINT_NORMAL;
}
json is_maximizable(WindowState& w) { return gtk_window_get_resizable(w.window) != FALSE; }

json toggle_maximize(WindowState& w) {
  if (gtk_window_get_resizable(w.window)) toggle_maximized(w.window);
  return nullptr;
}

// ----------------------------------------------------------------- monitors

GdkDisplay* display_of(const WindowState* w) {
  return w != nullptr ? gtk_widget_get_display(GTK_WIDGET(w->window)) : gdk_display_get_default();
}

// Monitors are in logical pixels of their own scale.
json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  const auto rect = [scale](const GdkRectangle& r) {
    return json{{"position", to_json(Point{r.x * scale, r.y * scale})},
                {"size", to_json(Size{r.width * scale, r.height * scale})}};
  };
  json out = rect(geometry);
  out["name"] = model != nullptr ? json(model) : json(nullptr);
  out["workArea"] = rect(work);
  out["scaleFactor"] = scale;
  return out;
}

json available_monitors(WindowState& w) {
  GdkDisplay* display = display_of(&w);
  json list = json::array();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return list;
}

json current_monitor(WindowState& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk == nullptr) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(display_of(&w), gdk));
}

json primary_monitor(WindowState& w) {
  return monitor_json(gdk_display_get_primary_monitor(display_of(&w)));
}

CommandResult monitor_from_point(Call& call) {
  TAVERIX_TRY(window, target_window(call));
  TAVERIX_TRY(x, call.args.required<double>("x"));
  TAVERIX_TRY(y, call.args.required<double>("y"));
  GdkDisplay* display = display_of(window);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    if (x >= r.x * scale && x < (r.x + r.width) * scale && y >= r.y * scale &&
        y < (r.y + r.height) * scale)
      return monitor_json(monitor);
  }
  return nullptr;
}

json cursor_position(WindowState& w) {
  GdkSeat* seat = gdk_display_get_default_seat(display_of(&w));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0;
  int y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = scale_of(w);
  return to_json(Point{x * scale, y * scale});
}

// A place on the screen, which a Wayland compositor tells no client.
template <json (*Query)(WindowState&)>
CommandResult on_screen(Call& call) {
  TAVERIX_TRY(window, target_window(call));
  if (on_wayland(*window))
    return std::unexpected(
        CommandError{std::string(call.invocation.command) + " is not available on Wayland"});
  return Query(*window);
}

// ------------------------------------------------------------ app-wide ones

CommandResult get_all_windows(Call& call) {
  json labels = json::array();
  for (const auto& [label, window] : call.state.windows.all()) labels.push_back(label);
  return labels;
}

CommandResult theme(Call& call) {
  TAVERIX_CHECK(target_window(call));
  return call.state.theme.current();
}

CommandResult unsupported(Call& call) {
  return std::unexpected(
      CommandError{std::string(call.invocation.command) + " is not supported on this platform"});
}

constexpr CommandOf<WindowModule> commands[] = {
    {"activity_name", unsupported},
    {"available_monitors", on_window<available_monitors>},
    {"current_monitor", on_window<current_monitor>},
    {"cursor_position", on_screen<cursor_position>},
    {"get_all_windows", get_all_windows},
    {"inner_position", on_screen<inner_position_of>},
    {"inner_size", on_window<inner_size_of>},
    {"internal_toggle_maximize", on_window<toggle_maximize>},
    {"is_always_on_top", on_window<window_state_is<GDK_WINDOW_STATE_ABOVE>>},
    {"is_closable", on_window<is_closable>},
    {"is_decorated", on_window<is_decorated>},
    {"is_enabled", on_window<is_enabled>},
    {"is_focused", on_window<is_focused>},
    {"is_fullscreen", on_window<window_state_is<GDK_WINDOW_STATE_FULLSCREEN>>},
    {"is_maximizable", on_window<is_maximizable>},
    {"is_maximized", on_window<window_state_is<GDK_WINDOW_STATE_MAXIMIZED>>},
    {"is_minimizable", on_window<is_minimizable>},
    {"is_minimized", on_window<window_state_is<GDK_WINDOW_STATE_ICONIFIED>>},
    {"is_resizable", on_window<is_resizable>},
    {"is_visible", on_window<is_visible>},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", on_screen<outer_position_of>},
    {"outer_size", on_window<outer_size_of>},
    {"primary_monitor", on_window<primary_monitor>},
    {"scale_factor", on_window<scale_factor>},
    {"scene_identifier", unsupported},
    {"theme", theme},
    {"title", on_window<title>},
};

}  // namespace

extern const ModuleTable<WindowModule> window_module{"window", commands};

}  // namespace taverix::shell
