#pragma once
// The notifications that say a download has ended, sent straight to the
// desktop's notification server (org.freedesktop.Notifications) over the
// session bus: a click on one for a saved file shows the file in the file
// manager (org.freedesktop.FileManager1.ShowItems), or opens its folder when
// no file manager answers. Every call is asynchronous: a server that never
// answers holds up nothing.
//
// It is not the notification service's worker (notification/worker.hpp),
// and cannot be. A click on a saved file's notification must show the file,
// so it carries the "default" action on every server, GNOME Shell's too,
// where the worker leaves the action off so that the server itself brings
// the window forward; a click on one of the worker's always presents the
// main window, and its libnotify state (one per process) delivers its
// signals on the worker's own thread. Nor does the shell link the
// notification module: that is a plugin over the toolkit-free shell.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace taverix::shell::downloads {

class Notifier {
 public:
  // `bus` may be null (no session bus): then nothing is shown.
  Notifier(GDBusConnection* bus, std::string app_name, std::string desktop_entry);
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier();

  // Shows `summary`; with a `file`, a click on it shows that file.
  void show(const std::string& summary, const std::string& file = {});

  // What the bus's answers and signals reach, for as long as it lives.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace taverix::shell::downloads
