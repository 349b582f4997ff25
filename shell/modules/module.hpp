#pragma once
// A command module of the shell written as one table, command name -> handler.
// Toolkit-free: a handler gets the call, its argument reader and the running
// application's state, which only the GTK layer can look into.

#include <span>
#include <string_view>

#include "shell/modules/args.hpp"
#include "shell/plugin.hpp"

namespace taverix::shell {

struct AppState;

struct Call {
  const Invocation& invocation;
  Args args;
  AppState& state;
};

struct Command {
  std::string_view name;
  CommandResult (*run)(Call&);
};

struct ModuleTable {
  std::string_view name;
  std::span<const Command> commands;
};

// Answers a module's calls from its table; a name the table lacks is
// "Command <name> not found".
class TableModule final : public Plugin {
 public:
  TableModule(const ModuleTable& table, AppState& state) : table_(table), state_(state) {}
  std::string_view name() const override { return table_.name; }
  CommandResult handle(const Invocation& call) override;

 private:
  const ModuleTable& table_;
  AppState& state_;
};

// The core modules that the shell writes as tables (event, path, webview,
// window), defined by the GTK layer.
std::span<const ModuleTable* const> table_modules();

}  // namespace taverix::shell
