// Events reach a page's callback registry through one script per web view
// and main-loop turn: the events emitted meanwhile, in order. The script is
// evaluated asynchronously, so a busy page never holds up the main loop.

#include "shell/events/delivery.hpp"

#include <memory>

namespace taverix::shell {

struct EventDelivery::Flush {
  EventDelivery* delivery;
  std::string webview;
};

EventDelivery::~EventDelivery() {
  for (const auto& [webview, queue] : queues_)
    if (queue.idle != 0) g_source_remove(queue.idle);
}

gboolean EventDelivery::flush(gpointer data) noexcept {
  const Flush& flush = *static_cast<Flush*>(data);
  EventDelivery& self = *flush.delivery;
  const auto queue = self.queues_.find(flush.webview);
  if (queue == self.queues_.end()) return G_SOURCE_REMOVE;
  queue->second.idle = 0;
  nlohmann::json deliveries = std::exchange(queue->second.deliveries, nlohmann::json::array());
  const auto window = self.windows_.find(flush.webview);
  if (window == self.windows_.end() || deliveries.empty()) return G_SOURCE_REMOVE;
  try {
    // ASCII-only JSON: a payload's U+2028 or lone surrogate cannot end the
    // script early or make it invalid.
    std::string script =
        "(function (d) { var i = window.__TAVERIX_INTERNALS__;"
        " if (i && typeof i.runCallbacks === 'function') i.runCallbacks(d); })(";
    script += deliveries.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    script += ");";
    webkit_web_view_evaluate_javascript(window->second.web_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  } catch (const std::exception&) {
    // Out of memory while building the script: these events are dropped.
  }
  return G_SOURCE_REMOVE;
}

void EventDelivery::queue(const std::string& webview, std::int64_t handler,
                          const nlohmann::json& event) {
  Queue& queue = queues_[webview];
  queue.deliveries.push_back(nlohmann::json::array({handler, event}));
  if (queue.idle != 0) return;
  auto flush = std::make_unique<Flush>(Flush{this, webview});
  queue.idle = g_idle_add_full(G_PRIORITY_DEFAULT, EventDelivery::flush, flush.release(),
                               [](gpointer data) noexcept { delete static_cast<Flush*>(data); });
}

void EventDelivery::drop(std::string_view webview) {
  if (const auto queue = queues_.find(webview); queue != queues_.end()) {
    if (queue->second.idle != 0) g_source_remove(queue->second.idle);
    queues_.erase(queue);
  }
}

}  // namespace taverix::shell
