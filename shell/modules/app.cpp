#include "shell/modules/app.hpp"

#include <algorithm>

#include "shell/context.hpp"
#include "shell/modules/module.hpp"

namespace taverix::shell {
namespace {

using AppCall = CallOf<AppModule::State>;

CommandResult name(AppCall& call) { return call.state.context.package.name; }

CommandResult version(AppCall& call) {
  const Version& version = call.state.context.package.version;
  std::string text = version.core_text();
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build_metadata.empty()) text += "+" + version.build_metadata;
  return text;
}

CommandResult identifier(AppCall& call) { return call.state.context.identity.identifier; }
CommandResult get_shell_version(AppCall&) { return std::string(shell_version); }
// Not installed from a package format of its own.
CommandResult bundle_type(AppCall&) { return nullptr; }
CommandResult supports_multiple_windows(AppCall&) { return true; }

CommandResult register_listener(AppCall& call) {
  TAVERIX_TRY(event, call.args.given<std::string>("event"));
  TAVERIX_TRY(handler, call.args.given<std::int64_t>("handler"));
  call.state.listeners[event].push_back(handler);
  return nullptr;
}

CommandResult remove_listener(AppCall& call) {
  TAVERIX_TRY(event, call.args.given<std::string>("event"));
  TAVERIX_TRY(handler, call.args.given<std::int64_t>("handler"));
  auto& listeners = call.state.listeners;
  auto& handlers = listeners[event];
  std::erase(handlers, handler);
  if (handlers.empty()) listeners.erase(listeners.find(event));
  return nullptr;
}

constexpr CommandOf<AppModule::State> commands[] = {
    {"bundle_type", bundle_type},
    {"identifier", identifier},
    {"name", name},
    {"register_listener", register_listener},
    {"remove_listener", remove_listener},
    {"shell_version", get_shell_version},
    {"supports_multiple_windows", supports_multiple_windows},
    {"version", version},
};

}  // namespace

CommandResult AppModule::handle(const Invocation& call) {
  return run_command<State>(commands, call, state_);
}

std::vector<std::unique_ptr<Plugin>> make_core_modules(const Context& context) {
  std::vector<std::unique_ptr<Plugin>> modules;
  modules.push_back(std::make_unique<AppModule>(context));
  return modules;
}

}  // namespace taverix::shell
