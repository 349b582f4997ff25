#include "shell/events/hub.hpp"

#include <algorithm>

namespace taverix::shell {

std::optional<std::string> EventHub::check_name(std::string_view name) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  };
  if (name.empty() || !std::ranges::all_of(name, allowed))
    return "event names may hold only letters, digits, `-`, `/`, `:` and `_`, and at least one";
  return std::nullopt;
}

std::int64_t EventHub::listen(std::string event, std::string target, std::string webview,
                              std::int64_t handler) {
  const std::int64_t id = next_id_++;
  listeners_.emplace(id,
                     Listener{std::move(event), std::move(target), std::move(webview), handler});
  return id;
}

bool EventHub::unlisten(std::string_view webview, std::string_view event, std::int64_t id) {
  const auto it = listeners_.find(id);
  if (it == listeners_.end() || it->second.webview != webview || it->second.event != event)
    return false;
  listeners_.erase(it);
  return true;
}

void EventHub::send(std::int64_t id, const Listener& listener, const nlohmann::json& payload) {
  deliver_(listener.webview, listener.handler,
           nlohmann::json{{"event", listener.event}, {"id", id}, {"payload", payload}});
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload) {
  for (const auto& [id, listener] : listeners_)
    if (listener.event == event) send(id, listener, payload);
}

void EventHub::emit_to(std::string_view target, std::string_view event,
                       const nlohmann::json& payload) {
  for (const auto& [id, listener] : listeners_)
    if (listener.event == event && listener.target == target) send(id, listener, payload);
}

bool EventHub::has_listeners(std::string_view event, std::string_view target) const {
  return std::ranges::any_of(listeners_, [&](const auto& entry) {
    return entry.second.event == event && entry.second.target == target;
  });
}

void EventHub::drop_document(std::string_view webview) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview == webview; });
}

}  // namespace taverix::shell
