/*
 * Sends download progress as D-Bus signals at a limited rate. Showing and hiding both store the
 * newest state, which is then sent at once or left to a one-shot GLib timer. Sending reads the
 * stored state, so a delayed signal carries the latest values.
 */
#include "shell/downloads/launcher.hpp"

#include <algorithm>

namespace taverix::shell::downloads {
namespace {

constexpr const char* launcher_interface = "com.canonical.Unity.LauncherEntry";
// Docks listen to the signal from any object; this one names no other.
constexpr const char* launcher_path = "/com/taverix/desktop/LauncherEntry";

}  // namespace

LauncherEntry::LauncherEntry(GDBusConnection* bus, std::string desktop_id)
    : bus_(retain(bus)), app_uri_("application://" + std::move(desktop_id)) {}

// The timer holds a bare pointer to this object, so it must not outlive it.
LauncherEntry::~LauncherEntry() {
  if (timer_ != 0) g_source_remove(timer_);
}

void LauncherEntry::show(double progress) { update(true, std::clamp(progress, 0.0, 1.0)); }

void LauncherEntry::hide() { update(false, 0); }

void LauncherEntry::update(bool visible, double progress) {
  visible_ = visible;
  progress_ = progress;
  const gint64 now = g_get_monotonic_time();
  const gint64 since_ms = (now - last_sent_us_) / 1000;
  // Visibility is compared with what was last sent. Sending now cancels a waiting timer, which
  // would only repeat the same state.
  if (visible_ != sent_visible_ || since_ms >= min_interval_ms) {
    if (timer_ != 0) {
      g_source_remove(timer_);
      timer_ = 0;
    }
    send();
  } else if (timer_ == 0) {
    // 100 ms after the last signal, this waits 150 ms. Further updates meanwhile only replace
    // progress_.
    timer_ = g_timeout_add(static_cast<guint>(min_interval_ms - since_ms), &on_timer, this);
  }
}

gboolean LauncherEntry::on_timer(gpointer self) noexcept {
  auto* entry = static_cast<LauncherEntry*>(self);
  // The source ends on return, so its id is cleared before anything could try to remove it again.
  entry->timer_ = 0;
  entry->send();
  return G_SOURCE_REMOVE;
}

void LauncherEntry::send() noexcept {
  last_sent_us_ = g_get_monotonic_time();
  sent_visible_ = visible_;
  if (!bus_) return;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress_));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible_));
  // A bus that has gone away loses the update, nothing else.
  g_dbus_connection_emit_signal(bus_.get(), nullptr, launcher_path, launcher_interface, "Update",
                                g_variant_new("(sa{sv})", app_uri_.c_str(), &properties), nullptr);
}

}  // namespace taverix::shell::downloads
