#include "shell/modules/app.hpp"

#include <algorithm>

#include "shell/context.hpp"

namespace taverix::shell {
namespace {

// A required argument of type T; `is` checks the JSON type, `what` names it.
template <typename T>
std::expected<T, CommandError> required_arg(const Invocation& call, std::string_view key,
                                            bool (nlohmann::json::*is)() const noexcept,
                                            const char* what) {
  const auto it = call.args.find(key);
  if (it == call.args.end())
    return std::unexpected(CommandError::invalid_args(call.command, key, "missing required key"));
  if (!((*it).*is)())
    return std::unexpected(CommandError::invalid_args(
        call.command, key, std::string("expected ") + what + ", got " + it->type_name()));
  return it->get<T>();
}

}  // namespace

CommandResult AppModule::handle(const Invocation& call) {
  const std::string_view command = call.command;
  if (command == "name") return context_.package.name;
  if (command == "version") {
    std::string text = context_.package.version.core_text();
    if (!context_.package.version.pre_release.empty())
      text += "-" + context_.package.version.pre_release;
    if (!context_.package.version.build_metadata.empty())
      text += "+" + context_.package.version.build_metadata;
    return text;
  }
  if (command == "identifier") return context_.identity.identifier;
  if (command == "shell_version") return std::string(shell_version);
  // Not installed from a package format of its own.
  if (command == "bundle_type") return nullptr;
  if (command == "supports_multiple_windows") return true;
  if (command == "register_listener" || command == "remove_listener") {
    auto event = required_arg<std::string>(call, "event", &nlohmann::json::is_string, "a string");
    if (!event) return std::unexpected(event.error());
    auto handler = required_arg<std::int64_t>(call, "handler", &nlohmann::json::is_number_integer,
                                              "an integer");
    if (!handler) return std::unexpected(handler.error());
    auto& handlers = listeners_[*event];
    if (command == "register_listener") {
      handlers.push_back(*handler);
    } else {
      std::erase(handlers, *handler);
      if (handlers.empty()) listeners_.erase(listeners_.find(*event));
    }
    return nullptr;
  }
  return std::unexpected(CommandError::not_found(command));
}

std::vector<std::unique_ptr<Plugin>> make_core_modules(const Context& context) {
  std::vector<std::unique_ptr<Plugin>> modules;
  modules.push_back(std::make_unique<AppModule>(context));
  return modules;
}

}  // namespace taverix::shell
