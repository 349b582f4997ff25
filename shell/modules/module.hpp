#pragma once
// A command module of the shell written as one table, command name -> handler.
// Toolkit-free: a handler gets the call, its argument reader and the state of
// its module; the GTK layer's modules get the running application's state,
// which only the GTK layer can look into.

#include <algorithm>
#include <span>
#include <string_view>

#include "shell/modules/args.hpp"
#include "shell/plugin.hpp"

namespace taverix::shell {

struct AppState;

// One call to a module whose handlers work on a `State`.
template <typename State>
struct CallOf {
  const Invocation& invocation;
  Args args;
  State& state;
};

template <typename State>
struct CommandOf {
  std::string_view name;
  CommandResult (*run)(CallOf<State>&);
};

// Runs the row of `commands` named by the call; a name the table lacks is
// "Command <name> not found".
template <typename State>
CommandResult run_command(std::span<const CommandOf<State>> commands, const Invocation& call,
                          State& state) {
  const auto command = std::ranges::find(commands, call.command, &CommandOf<State>::name);
  if (command == commands.end()) return std::unexpected(CommandError::not_found(call.command));
  CallOf<State> context{call, Args(call), state};
  return command->run(context);
}

// The GTK layer's modules.
using Call = CallOf<AppState>;
using Command = CommandOf<AppState>;

struct ModuleTable {
  std::string_view name;
  std::span<const Command> commands;
};

// Answers a module's calls from its table.
class TableModule final : public Plugin {
 public:
  TableModule(const ModuleTable& table, AppState& state) : table_(table), state_(state) {}
  std::string_view name() const override { return table_.name; }
  CommandResult handle(const Invocation& call) override {
    return run_command(table_.commands, call, state_);
  }

 private:
  const ModuleTable& table_;
  AppState& state_;
};

// The core modules that the GTK layer writes as tables (event, image, menu,
// path, resources, tray, webview, window: modules/registry.cpp), in
// registration order.
std::span<const ModuleTable* const> table_modules();

}  // namespace taverix::shell
