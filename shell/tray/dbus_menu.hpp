#pragma once
// A tray icon's menu as libdbusmenu serves it: the page's menu model turned into dbusmenu items.

#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/menus/display.hpp"

namespace taverix::shell::tray {

// Serves one page menu at `path` on the shared session connection and follows
// its changes (a MenuDisplay): labels, enabled state, check marks, shortcuts,
// icons and submenus. A host's click on an item activates its entry as a
// click in the menubar does. Without a menu it serves an empty one.
class TrayMenu final : public MenuDisplay, public std::enable_shared_from_this<TrayMenu> {
 public:
  // Made through make_tray_menu().
  TrayMenu(Menus& menus, std::string path, std::function<void()> lost);
  ~TrayMenu() override;

  const std::string& path() const { return path_; }
  bool has_menu() const { return menu_ != nullptr; }

  // Shows `menu` (nullptr: none) at once.
  void show(std::shared_ptr<MenuEntry> menu);
  // Follows the model; a menu closed meanwhile is dropped, and `lost` hears it.
  void refresh() override;

 private:
  void rebuild(nlohmann::json shape);

  Menus& menus_;
  std::string path_;
  std::function<void()> lost_;
  Ref<DbusmenuServer> server_;
  std::shared_ptr<MenuEntry> menu_;
  // What the served items were built from: the entries and icons themselves
  // are held while shown, so that the addresses in `shape_` stay theirs.
  nlohmann::json shape_;
  std::vector<std::shared_ptr<const void>> shown_;
};

// A tray menu registered as a display of the model, serving nothing yet.
std::shared_ptr<TrayMenu> make_tray_menu(Menus& menus, std::string path,
                                         std::function<void()> lost);

}  // namespace taverix::shell::tray
