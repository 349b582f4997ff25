// plugin:event|* -- page listeners and events between pages. Listeners
// belong to the document that made them (see events/delivery.hpp).

#include "shell/events/hub.hpp"
#include "shell/modules/tables.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<EventModule>;

std::expected<std::string, CommandError> event_name(Call& call) {
  TAVERIX_TRY(name, call.args.required<std::string>("event"));
  if (auto wrong = EventHub::check_name(name))
    return std::unexpected(call.args.invalid("event", *wrong));
  return name;
}

CommandResult listen(Call& call) {
  TAVERIX_TRY(name, event_name(call));
  TAVERIX_TRY(handler, call.args.required<std::int64_t>("handler"));
  TAVERIX_TRY(target, call.args.optional<std::string>("target"));
  const std::string webview(call.invocation.webview_label);
  if (call.state.windows.window(webview) == nullptr)
    return std::unexpected(CommandError{"webview `" + webview + "` not found"});
  return call.state.events.listen(std::move(name), target.value_or(webview), webview, handler);
}

CommandResult unlisten(Call& call) {
  TAVERIX_TRY(name, event_name(call));
  TAVERIX_TRY(id, call.args.required<std::int64_t>("eventId"));
  call.state.events.unlisten(call.invocation.webview_label, name, id);
  return nullptr;
}

CommandResult emit(Call& call) {
  TAVERIX_TRY(name, event_name(call));
  TAVERIX_TRY(payload, call.args.optional<nlohmann::json>("payload"));
  call.state.events.emit(name, payload.value_or(nullptr));
  return nullptr;
}

CommandResult emit_to(Call& call) {
  TAVERIX_TRY(target, call.args.required<std::string>("target"));
  TAVERIX_TRY(name, event_name(call));
  TAVERIX_TRY(payload, call.args.optional<nlohmann::json>("payload"));
  call.state.events.emit_to(target, name, payload.value_or(nullptr));
  return nullptr;
}

constexpr CommandOf<EventModule> commands[] = {
    {"emit", emit},
    {"emit_to", emit_to},
    {"listen", listen},
    {"unlisten", unlisten},
};

}  // namespace

extern const ModuleTable<EventModule> event_module{"event", commands};

}  // namespace taverix::shell
