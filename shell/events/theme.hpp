#pragma once
// The desktop's colour-scheme preference: the settings portal's
// org.freedesktop.appearance color-scheme where a portal answers, else GTK's
// own settings (a dark theme, or the dark-theme preference). GTK layer only.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gobject.hpp"

namespace taverix::shell {

class ThemeWatcher {
 public:
  ThemeWatcher() = default;
  ThemeWatcher(const ThemeWatcher&) = delete;
  ThemeWatcher& operator=(const ThemeWatcher&) = delete;
  ~ThemeWatcher();

  // Starts following the preference; `changed` gets "light" or "dark" each
  // time the answer of current() changes. Main thread only.
  void start(std::function<void(std::string_view)> changed);

  // "light" or "dark", as the desktop prefers now.
  std::string current() const;

 private:
  void portal_value(GVariant* value);
  void recheck();

  // The steps of reading the portal: the session bus, then the setting
  // (ReadOne, or Read on portals before version 2), then its changes.
  static void bus_ready(GObject* source, GAsyncResult* result, gpointer self) noexcept;
  void read_scheme(std::string_view method);
  static void scheme_read(GObject* source, GAsyncResult* result, gpointer self) noexcept;
  static void setting_changed(GDBusConnection*, const char* sender, const char* path,
                              const char* interface, const char* signal, GVariant* parameters,
                              gpointer self) noexcept;

  std::function<void(std::string_view)> changed_;
  std::optional<std::uint32_t> portal_scheme_;  // 0 no preference, 1 dark, 2 light
  std::string last_;
  Ref<GCancellable> cancel_;
  Ref<GDBusConnection> bus_;
  std::string_view reading_;  // the portal's method being called
  guint subscription_ = 0;
  gulong gtk_theme_handler_ = 0;
  gulong gtk_dark_handler_ = 0;
};

}  // namespace taverix::shell
