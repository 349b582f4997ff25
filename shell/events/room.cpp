#include "shell/events/room.hpp"

#include "shell/windows/window.hpp"

namespace taverix::shell {

EventsRoom::EventsRoom(WindowsRoom& windows)
    : delivery(windows.all()),
      hub([this](const std::string& webview, std::int64_t handler, const nlohmann::json& event) {
        delivery.queue(webview, handler, event);
      }),
      focus_hold(windows, hub),
      windows_(windows) {}

void EventsRoom::follow_windows() {
  windows_.on_window_built([this](WindowState& window) {
    window.document_end.subscribe([this, label = window.label](const DocumentEnd&) {
      hub.drop_document(label);
      delivery.drop(label);
    });
    watch_window_events(windows_, hub, focus_hold, window);
  });
}

void EventsRoom::follow_theme() {
  theme.start([this](std::string_view name) { theme_changed(windows_, hub, name); });
}

}  // namespace taverix::shell
