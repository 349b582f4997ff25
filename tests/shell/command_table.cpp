// Prints the commands of the shell's table modules as one JSON object,
// module name -> command names in table order:
//   {"event":["emit","emit_to","listen","unlisten"],...}
// The page-script tests compare it with the page library, its declarations
// and docs/commands.md. A module or command listed twice (the second would
// never be reached) fails the run.

#include <algorithm>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/modules/tables.hpp"

int main() {
  try {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, commands] : taverix::shell::table_module_commands()) {
      const std::string module(name);
      if (out.contains(module)) {
        std::cerr << "module " << module << " is listed twice\n";
        return 1;
      }
      std::vector<std::string> names;
      for (const std::string_view command : commands) {
        const std::string text(command);
        if (std::ranges::find(names, text) != names.end()) {
          std::cerr << "command " << module << "|" << text << " is listed twice\n";
          return 1;
        }
        names.push_back(text);
      }
      out[module] = names;
    }
    std::cout << out.dump() << '\n';
    return std::cout.flush() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "command-table: " << e.what() << '\n';
    return 1;
  }
}
