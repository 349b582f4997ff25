#pragma once
// What the desktop's notification server says of itself, and the way a click
// on one of our notifications reaches the window on it. Toolkit-free.

#include <string_view>

namespace taverix::notification {

// How a click on a notification brings the app's window forward.
enum class ClickRoute {
  // The notification carries the freedesktop "default" action; the server
  // answers a click with ActionInvoked (and, from version 1.2 of the
  // protocol, an ActivationToken first), and the app presents its window
  // with that token. dunst, mako, xfce4-notifyd and Plasma work this way.
  default_action,
  // The notification carries no action: the server itself activates the
  // sender's window on a click, found by the sender's pid or its
  // desktop-entry hint. GNOME Shell sends no token with ActionInvoked, and
  // a present without one is refused the focus there ("... is ready"); its
  // own activation of the window is not.
  server_activates,
};

// The route for the server named `name` (GetServerInformation's first
// answer; "" when the server did not say).
ClickRoute click_route(std::string_view name);

}  // namespace taverix::notification
