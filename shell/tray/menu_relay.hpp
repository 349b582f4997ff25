#pragma once
// A tray icon's menu on the icon's own bus connection, relayed to the menu server that serves it.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gobject.hpp"

namespace taverix::shell::tray {

// A host reads an icon's menu from the icon's bus name. Each icon has a
// connection of its own (so that each can have its own name and item), while
// libdbusmenu serves menus on the process's shared session connection. The
// relay answers com.canonical.dbusmenu at `path` on the icon's connection by
// passing every call on to the menu server (`source_name`, the shared
// connection's unique name, at `source_path`), and passes that object's
// signals back.
class MenuRelay {
 public:
  // Called with true when the host says it showed the menu (its Event
  // "opened" on the root, id 0) and false when it says it closed it.
  using Shown = std::function<void(bool)>;

  // Exports the relay; an export that fails leaves it doing nothing.
  MenuRelay(Ref<GDBusConnection> own, std::string source_name, std::string source_path,
            std::string path, Shown shown = {});
  MenuRelay(const MenuRelay&) = delete;
  MenuRelay& operator=(const MenuRelay&) = delete;
  ~MenuRelay();

  // What the relay's callbacks read.
  struct Target {
    Ref<GDBusConnection> own;
    std::string source_name;
    std::string source_path;
    std::string path;
    Shown shown;
  };

 private:
  std::unique_ptr<Target> target_;
  guint registration_ = 0;
  guint subscription_ = 0;
};

}  // namespace taverix::shell::tray
