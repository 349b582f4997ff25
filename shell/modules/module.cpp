/*
 * Answers a call by finding its command name in the module's table and running that row's handler;
 * a name without a row gives a not-found error.
 */
#include "shell/modules/module.hpp"

#include <algorithm>

namespace taverix::shell {

CommandResult TableModule::handle(const Invocation& call) {
  const auto command =
      std::ranges::find(table_.commands, call.command, [](const Command& c) { return c.name; });
  if (command == table_.commands.end())
    return std::unexpected(CommandError::not_found(call.command));
  Call context{call, Args(call), state_};
  return command->run(context);
}

}  // namespace taverix::shell
