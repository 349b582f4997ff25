#pragma once
// Event listeners of the pages and the routing of events to them. Toolkit-free:
// the GTK layer hands deliveries to the web views and tells the hub when a
// web view's document goes away.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace taverix::shell {

class EventHub {
 public:
  // Runs the page callback `handler` in web view `webview` with `event`
  // ({event, id, payload}). Called in emission order.
  using Deliver = std::function<void(const std::string& webview, std::int64_t handler,
                                     const nlohmann::json& event)>;

  explicit EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

  // Why `name` is not a valid event name, or nullopt when it is one: letters,
  // digits, '-', '/', ':' and '_', at least one.
  static std::optional<std::string> check_name(std::string_view name);

  // A listener of `event` in the document shown by `webview`, hearing what is
  // emitted to everyone and what is emitted to `target`. Returns its id,
  // never reused.
  std::int64_t listen(std::string event, std::string target, std::string webview,
                      std::int64_t handler);

  // Removes listener `id` of `event` if `webview` made it; false if there was none.
  bool unlisten(std::string_view webview, std::string_view event, std::int64_t id);

  // To every listener of `event`.
  void emit(std::string_view event, const nlohmann::json& payload);
  // To the listeners of `event` whose target is `target`.
  void emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload);

  // Whether an emit_to(target, event) would reach anybody.
  bool has_listeners(std::string_view event, std::string_view target) const;

  // The document of `webview` went away (navigation, reload, crash, window
  // closed): its listeners end with it.
  void drop_document(std::string_view webview);

  std::size_t size() const { return listeners_.size(); }

 private:
  struct Listener {
    std::string event;
    std::string target;
    std::string webview;
    std::int64_t handler;
  };
  void send(std::int64_t id, const Listener& listener, const nlohmann::json& payload);

  Deliver deliver_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, Listener> listeners_;  // by id: registration order
};

}  // namespace taverix::shell
