#pragma once
// A command module of the shell written as one table, command name -> handler.
// Toolkit-free: a handler gets the call, its argument reader and the state of
// its module: a struct of references to what that module works with, and
// nothing more (the GTK layer's: modules/tables.hpp).

#include <algorithm>
#include <span>
#include <string_view>

#include "shell/modules/args.hpp"
#include "shell/plugin.hpp"

namespace taverix::shell {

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

// A module's name and its table.
template <typename State>
struct ModuleTable {
  std::string_view name;
  std::span<const CommandOf<State>> commands;
};

// Answers a module's calls from its table, over the state it was given (a
// struct of references, held as it is).
template <typename State>
class TableModule final : public Plugin {
 public:
  TableModule(const ModuleTable<State>& table, State state)
      : table_(table), state_(std::move(state)) {}
  std::string_view name() const override { return table_.name; }
  CommandResult handle(const Invocation& call) override {
    return run_command(table_.commands, call, state_);
  }

 private:
  const ModuleTable<State>& table_;
  State state_;
};

}  // namespace taverix::shell
