#pragma once
// The application's launcher entry: what docks and task bars show on the
// app's icon, sent as com.canonical.Unity.LauncherEntry on the session bus for
// the app's desktop entry. One owner for all of it: the downloads' progress,
// the pages' badge and the windows' call for attention. GTK layer only.

#include <gio/gio.h>

#include <string>

#include "shell/gobject.hpp"
#include "shell/launcher/badge.hpp"

namespace taverix::shell::launcher {

// Each change goes out as one Update signal carrying the whole state
// (progress, progress-visible, count, count-visible, urgent), so a dock that
// missed earlier signals is right after the next one. A dock that starts
// later learns the state in the two ways docks use: it owns the name
// com.canonical.Unity, and the entry sends its state again whenever that
// name gets an owner; and the entry's object answers Query with the state.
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
  void show_progress(double progress);
  void hide_progress();
  // The badge and the call for attention are sent at once when they change.
  void set_badge(Badge badge);
  void set_urgent(bool urgent);

  const Badge& badge() const { return badge_; }
  bool urgent() const { return urgent_; }

  static constexpr int min_interval_ms = 250;
  // Where the entry's object is on the bus.
  static constexpr const char* object_path = "/com/taverix/desktop/LauncherEntry";

 private:
  void progress_changed(bool visible, double progress);
  void send() noexcept;
  // The state as the a{sv} of Update and Query (a floating reference).
  GVariant* properties() const;
  static gboolean on_timer(gpointer self) noexcept;
  static void on_dock_appeared(GDBusConnection*, const char*, const char*, gpointer self) noexcept;
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer self) noexcept;

  Ref<GDBusConnection> bus_;
  std::string app_uri_;
  bool progress_visible_ = false;
  bool sent_progress_visible_ = false;
  double progress_ = 0;
  Badge badge_;
  bool urgent_ = false;
  gint64 last_sent_us_ = 0;
  guint timer_ = 0;
  guint registration_ = 0;
  guint dock_watch_ = 0;
};

}  // namespace taverix::shell::launcher
