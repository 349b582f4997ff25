#pragma once
// Events reach a page's callback registry through one script per web view
// and main-loop turn: the events emitted meanwhile, in order. GTK layer only.

#include <glib.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/windows/window.hpp"

namespace taverix::shell {

// The events waiting for each web view's next delivery (events/room.hpp).
class EventDelivery {
 public:
  explicit EventDelivery(const Windows& windows) : windows_(windows) {}
  EventDelivery(const EventDelivery&) = delete;
  EventDelivery& operator=(const EventDelivery&) = delete;
  ~EventDelivery();

  // Runs the page callback `handler` in `webview` with `event` on the next
  // main-loop turn, after the events queued before it.
  void queue(const std::string& webview, std::int64_t handler, const nlohmann::json& event);
  // What waits for `webview` is not delivered.
  void drop(std::string_view webview);

 private:
  // In order: [handler, event].
  struct Queue {
    nlohmann::json deliveries = nlohmann::json::array();
    guint idle = 0;
  };
  struct Flush;
  static gboolean flush(gpointer data) noexcept;

  const Windows& windows_;
  std::map<std::string, Queue, std::less<>> queues_;  // by web-view label
};

}  // namespace taverix::shell
