#include "notification/server.hpp"

namespace taverix::notification {

ClickRoute click_route(std::string_view name) {
  // Every GNOME Shell so far, 43 and later, names itself so.
  return name == "gnome-shell" ? ClickRoute::server_activates : ClickRoute::default_action;
}

}  // namespace taverix::notification
