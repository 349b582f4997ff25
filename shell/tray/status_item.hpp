#pragma once
// A tray icon on the session bus: a StatusNotifierItem with a connection and bus name of its own.

#include <gio/gio.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gobject.hpp"
#include "shell/tray/icon.hpp"
#include "shell/tray/menu_relay.hpp"

namespace taverix::shell::tray {

// Which button a host reports: Activate is the primary (left) button,
// SecondaryActivate the middle one, ContextMenu the right one.
enum class Button { left, middle, right };

// What an icon shows.
struct Look {
  std::string id;
  std::string title;
  std::string tooltip;
  std::optional<Pixmap> icon;
  bool active = true;  // Status "Active"; "Passive" asks hosts to hide it
  bool has_menu = false;
  bool menu_on_left_click = true;  // ItemIsMenu, when there is a menu
};

// The item connects to the session bus in the background, exports
// /StatusNotifierItem and its menu relay at /MenuBar, owns
// org.kde.StatusNotifierItem-<pid>-<number> and registers that name with the
// StatusNotifierWatcher, again each time a watcher appears. Without a bus or
// a watcher it waits, showing nowhere. Destroying it unexports everything and
// closes the connection, which releases the name: hosts drop the icon.
class StatusItem {
 public:
  // `activation_token`: the one the host provided just before the click
  // (ProvideXdgActivationToken, which Wayland hosts send before Activate so
  // that the window it leads to may take the focus), or empty.
  using Clicked = std::function<void(Button, int x, int y, const std::string& activation_token)>;

  // `menu_path`: where the icon's menu server is on the shared session
  // connection. `clicked` hears the host's clicks, with the screen position.
  // `menu_shown` hears the host show (true) and close (false) the menu.
  StatusItem(int number, Look look, std::string menu_path, Clicked clicked,
             MenuRelay::Shown menu_shown = {});
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;
  ~StatusItem();

  const std::string& bus_name() const { return bus_name_; }
  const Look& look() const { return look_; }

  void set_title(std::string title);
  void set_tooltip(std::string tooltip);
  void set_icon(std::optional<Pixmap> icon);
  void set_active(bool active);
  void set_menu(bool has_menu, bool menu_on_left_click);

  // The value of an item property, or nullptr for a name it lacks (for the
  // bus's property getter).
  GVariant* property(std::string_view name) const;
  // A click the host reported.
  void click(Button button, int x, int y);
  // The activation token the host gives for its next click.
  void provide_activation_token(std::string token);

 private:
  void connected(GDBusConnection* shared, Ref<GDBusConnection> own);
  void register_with_watcher();
  // Tells hosts that `properties` changed: PropertiesChanged, plus the
  // item's own signal `signal` (with `status` for NewStatus).
  void changed(std::initializer_list<const char*> properties, const char* signal,
               const char* status = nullptr);

  Look look_;
  std::string bus_name_;
  std::string menu_path_;
  Clicked clicked_;
  MenuRelay::Shown menu_shown_;
  std::string activation_token_;
  Ref<GCancellable> cancel_;
  Ref<GDBusConnection> own_;
  std::unique_ptr<MenuRelay> relay_;
  guint registration_ = 0;
  guint watch_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
};

}  // namespace taverix::shell::tray
