#include "shell/launcher/entry.hpp"

#include <algorithm>

namespace taverix::shell::launcher {
namespace {

constexpr const char* launcher_interface = "com.canonical.Unity.LauncherEntry";
// The name a dock owns while it shows launcher entries (Unity's launcher,
// Dash to Dock, Plank and Plasma's task manager take it).
constexpr const char* dock_name = "com.canonical.Unity";

constexpr const char* introspection = R"(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg type="a{sv}" name="properties" direction="out"/>
    </method>
    <signal name="Update">
      <arg type="s" name="app_uri"/>
      <arg type="a{sv}" name="properties"/>
    </signal>
  </interface>
</node>)";

using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, FreeWith<g_dbus_node_info_unref>>;

GDBusInterfaceInfo* interface_info() {
  static const NodeInfoPtr node(g_dbus_node_info_new_for_xml(introspection, nullptr));
  return node ? g_dbus_node_info_lookup_interface(node.get(), launcher_interface) : nullptr;
}

}  // namespace

LauncherEntry::LauncherEntry(GDBusConnection* bus, std::string desktop_id)
    : bus_(retain(bus)), app_uri_("application://" + std::move(desktop_id)) {
  if (!bus_) return;
  static const GDBusInterfaceVTable vtable{&LauncherEntry::on_method_call, nullptr, nullptr, {}};
  // Another object at the path (none is expected) only costs the Query.
  registration_ = g_dbus_connection_register_object(bus_.get(), object_path, interface_info(),
                                                    &vtable, this, nullptr, nullptr);
  dock_watch_ =
      g_bus_watch_name_on_connection(bus_.get(), dock_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &LauncherEntry::on_dock_appeared, nullptr, this, nullptr);
}

LauncherEntry::~LauncherEntry() {
  if (timer_ != 0) g_source_remove(timer_);
  if (dock_watch_ != 0) g_bus_unwatch_name(dock_watch_);
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

void LauncherEntry::show_progress(double progress) {
  progress_changed(true, std::clamp(progress, 0.0, 1.0));
}

void LauncherEntry::hide_progress() { progress_changed(false, 0); }

void LauncherEntry::set_badge(Badge badge) {
  if (badge == badge_) return;
  badge_ = badge;
  send();
}

void LauncherEntry::set_urgent(bool urgent) {
  if (urgent == urgent_) return;
  urgent_ = urgent;
  send();
}

void LauncherEntry::progress_changed(bool visible, double progress) {
  progress_visible_ = visible;
  progress_ = progress;
  const gint64 now = g_get_monotonic_time();
  const gint64 since_ms = (now - last_sent_us_) / 1000;
  if (progress_visible_ != sent_progress_visible_ || since_ms >= min_interval_ms) {
    send();
  } else if (timer_ == 0) {
    timer_ = g_timeout_add(static_cast<guint>(min_interval_ms - since_ms), &on_timer, this);
  }
}

gboolean LauncherEntry::on_timer(gpointer self) noexcept {
  auto* entry = static_cast<LauncherEntry*>(self);
  entry->timer_ = 0;
  entry->send();
  return G_SOURCE_REMOVE;
}

// A dock took the name (it started, or restarted): it learns the state now.
void LauncherEntry::on_dock_appeared(GDBusConnection*, const char*, const char*,
                                     gpointer self) noexcept {
  static_cast<LauncherEntry*>(self)->send();
}

void LauncherEntry::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                   const char* method, GVariant*, GDBusMethodInvocation* invocation,
                                   gpointer self) noexcept {
  if (g_strcmp0(method, "Query") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  const auto* entry = static_cast<const LauncherEntry*>(self);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{sv})", entry->properties()));
}

// A flag has no count of its own on a launcher entry: it shows as a visible
// count of 0, which docks draw as an empty badge or not at all.
GVariant* LauncherEntry::properties() const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress_));
  g_variant_builder_add(&properties, "{sv}", "progress-visible",
                        g_variant_new_boolean(progress_visible_));
  g_variant_builder_add(&properties, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(badge_.count)));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(badge_.kind != Badge::Kind::none));
  g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(urgent_));
  return g_variant_builder_end(&properties);
}

void LauncherEntry::send() noexcept {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  last_sent_us_ = g_get_monotonic_time();
  sent_progress_visible_ = progress_visible_;
  if (!bus_) return;
  // A bus that has gone away loses the update, nothing else.
  g_dbus_connection_emit_signal(bus_.get(), nullptr, object_path, launcher_interface, "Update",
                                g_variant_new("(s@a{sv})", app_uri_.c_str(), properties()),
                                nullptr);
}

}  // namespace taverix::shell::launcher
