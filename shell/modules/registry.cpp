// The shell's table modules, in one list.

#include "shell/modules/tables.hpp"

namespace taverix::shell {
namespace {

// Calls `visit(table, state member)` for each table module, in registration
// order: the one list that both functions below read.
template <typename Visit>
void each_table(Visit&& visit) {
  visit(event_module, &TableStates::event);
  visit(image_module, &TableStates::image);
  visit(menu_module, &TableStates::menu);
  visit(path_module, &TableStates::path);
  visit(resources_module, &TableStates::resources);
  visit(tray_module, &TableStates::tray);
  visit(webview_module, &TableStates::webview);
  visit(window_module, &TableStates::window);
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> make_table_modules(const TableStates& states) {
  std::vector<std::unique_ptr<Plugin>> modules;
  each_table([&]<typename State>(const ModuleTable<State>& table, State TableStates::*member) {
    modules.push_back(std::make_unique<TableModule<State>>(table, states.*member));
  });
  return modules;
}

std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table_module_commands() {
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> out;
  each_table([&]<typename State>(const ModuleTable<State>& table, State TableStates::*) {
    std::vector<std::string_view> names;
    for (const CommandOf<State>& command : table.commands) names.push_back(command.name);
    out.emplace_back(table.name, std::move(names));
  });
  return out;
}

}  // namespace taverix::shell
