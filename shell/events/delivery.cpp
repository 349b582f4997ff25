// Events reach a page's callback registry through one script per web view
// and main-loop turn: the events emitted meanwhile, in order. The script is
// evaluated asynchronously, so a busy page never holds up the main loop.

#include "shell/state.hpp"

namespace taverix::shell {
namespace {

struct Flush {
  AppState* state;
  std::string webview;
};

gboolean flush_events(gpointer data) noexcept {
  const Flush& flush = *static_cast<Flush*>(data);
  AppState& state = *flush.state;
  const auto queue = state.event_queues.find(flush.webview);
  if (queue == state.event_queues.end()) return G_SOURCE_REMOVE;
  queue->second.idle = 0;
  nlohmann::json deliveries = std::exchange(queue->second.deliveries, nlohmann::json::array());
  const WindowState* window = state.window(flush.webview);
  if (window == nullptr || deliveries.empty()) return G_SOURCE_REMOVE;
  try {
    // ASCII-only JSON: a payload's U+2028 or lone surrogate cannot end the
    // script early or make it invalid.
    std::string script =
        "(function (d) { var i = window.__TAVERIX_INTERNALS__;"
        " if (i && typeof i.runCallbacks === 'function') i.runCallbacks(d); })(";
    script += deliveries.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    script += ");";
    webkit_web_view_evaluate_javascript(window->web_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  } catch (const std::exception&) {
    // Out of memory while building the script: these events are dropped.
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void AppState::queue_event(const std::string& webview, std::int64_t handler,
                           const nlohmann::json& event) {
  EventQueue& queue = event_queues[webview];
  queue.deliveries.push_back(nlohmann::json::array({handler, event}));
  if (queue.idle != 0) return;
  auto flush = std::make_unique<Flush>(Flush{this, webview});
  queue.idle = g_idle_add_full(G_PRIORITY_DEFAULT, flush_events, flush.release(),
                               [](gpointer data) noexcept { delete static_cast<Flush*>(data); });
}

void AppState::document_gone(std::string_view webview) {
  events.drop_document(webview);
  if (resources.count(webview) > 0) {
    resources.drop_document(webview);
    // Menus of the document may be showing (a menubar, a popup).
    menus_changed(*this);
  }
  if (const auto queue = event_queues.find(webview); queue != event_queues.end()) {
    if (queue->second.idle != 0) g_source_remove(queue->second.idle);
    event_queues.erase(queue);
  }
}

void theme_changed(AppState& state, std::string_view theme) {
  for (const auto& [label, window] : state.windows)
    state.events.emit_to(label, "window:theme-changed", theme);
}

}  // namespace taverix::shell
