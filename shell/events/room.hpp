#pragma once
// The events room: the pages' listeners and the routing of events to them
// (hub), their delivery to the web views, the focus changes a page's own
// menus make, and the desktop's theme. GTK layer only.

#include <string_view>

#include "shell/events/delivery.hpp"
#include "shell/events/hub.hpp"
#include "shell/events/theme.hpp"
#include "shell/events/window_events.hpp"

namespace taverix::shell {

class WindowsRoom;

class EventsRoom {
 public:
  // `windows` outlives the room.
  explicit EventsRoom(WindowsRoom& windows);
  EventsRoom(const EventsRoom&) = delete;
  EventsRoom& operator=(const EventsRoom&) = delete;

  // Follows every window built from now on: the listeners and undelivered
  // events of each of its documents end with the document, and its own
  // events (resized, moved, focus, ...) go to its listeners.
  void follow_windows();
  // Follows the desktop's theme: every window's listeners hear its changes.
  void follow_theme();

  EventDelivery delivery;
  EventHub hub;  // delivers through `delivery`
  FocusHold focus_hold;
  ThemeWatcher theme;

 private:
  WindowsRoom& windows_;
};

}  // namespace taverix::shell
