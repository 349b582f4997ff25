// plugin:event|* -- page listeners and events between pages. Listeners
// belong to the document that made them (see events/delivery.hpp).

#include "shell/modules/targets.hpp"

namespace taverix::shell {
namespace {

std::expected<std::string, CommandError> event_name(Call& call) {
  auto name = call.args.required<std::string>("event");
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto wrong = EventHub::check_name(*name))
    return std::unexpected(call.args.invalid("event", *wrong));
  return name;
}

CommandResult listen(Call& call) {
  auto name = event_name(call);
  if (!name) return std::unexpected(std::move(name.error()));
  auto handler = call.args.required<std::int64_t>("handler");
  if (!handler) return std::unexpected(std::move(handler.error()));
  auto target = call.args.optional<std::string>("target");
  if (!target) return std::unexpected(std::move(target.error()));
  const std::string webview(call.invocation.webview_label);
  if (call.state.window(webview) == nullptr)
    return std::unexpected(CommandError{"webview `" + webview + "` not found"});
  return call.state.events.listen(std::move(*name), target->value_or(webview), webview, *handler);
}

CommandResult unlisten(Call& call) {
  auto name = event_name(call);
  if (!name) return std::unexpected(std::move(name.error()));
  auto id = call.args.required<std::int64_t>("eventId");
  if (!id) return std::unexpected(std::move(id.error()));
  call.state.events.unlisten(call.invocation.webview_label, *name, *id);
  return nullptr;
}

CommandResult emit(Call& call) {
  auto name = event_name(call);
  if (!name) return std::unexpected(std::move(name.error()));
  auto payload = call.args.optional<nlohmann::json>("payload");
  if (!payload) return std::unexpected(std::move(payload.error()));
  call.state.events.emit(*name, payload->value_or(nullptr));
  return nullptr;
}

CommandResult emit_to(Call& call) {
  auto target = call.args.required<std::string>("target");
  if (!target) return std::unexpected(std::move(target.error()));
  auto name = event_name(call);
  if (!name) return std::unexpected(std::move(name.error()));
  auto payload = call.args.optional<nlohmann::json>("payload");
  if (!payload) return std::unexpected(std::move(payload.error()));
  call.state.events.emit_to(*target, *name, payload->value_or(nullptr));
  return nullptr;
}

constexpr Command commands[] = {
    {"emit", emit},
    {"emit_to", emit_to},
    {"listen", listen},
    {"unlisten", unlisten},
};

}  // namespace

extern const ModuleTable event_module{"event", commands};

}  // namespace taverix::shell
