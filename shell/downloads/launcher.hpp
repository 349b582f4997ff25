#pragma once
// The download progress on the application's launcher: the Update signal of
// com.canonical.Unity.LauncherEntry, which docks and task bars read for the
// application's desktop entry.

#include <gio/gio.h>

#include <string>

#include "shell/gobject.hpp"

namespace taverix::shell::downloads {

class LauncherEntry {
 public:
  // `bus` may be null (no session bus): then nothing is sent. `desktop_id`
  // is the desktop entry's file name ("com.taverix.desktop.desktop").
  LauncherEntry(GDBusConnection* bus, std::string desktop_id);
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;
  ~LauncherEntry();

  // The progress (0..1) of what runs now, or hidden. Showing and hiding are
  // sent at once; progress in between at most every `min_interval_ms`.
  void show(double progress);
  void hide();

  static constexpr int min_interval_ms = 250;

 private:
  void update(bool visible, double progress);
  void send() noexcept;
  static gboolean on_timer(gpointer self) noexcept;

  Ref<GDBusConnection> bus_;
  std::string app_uri_;
  bool visible_ = false;
  bool sent_visible_ = false;
  double progress_ = 0;
  gint64 last_sent_us_ = 0;
  guint timer_ = 0;
};

}  // namespace taverix::shell::downloads
