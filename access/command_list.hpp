#pragma once
// The list of every command the access grant opens (access/commands.txt,
// compiled in): what the grant's permission sets hold, and what the page
// library wraps. Toolkit-free.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace taverix::access {

struct ListedCommand {
  std::string_view module;   // "window", "notification"
  bool core = false;         // a core module of the shell ("core:<module>" in the list)
  std::string_view command;  // "inner_size"
  bool answers = true;       // false: granted, but the app answers "not found"

  bool operator==(const ListedCommand&) const = default;
};

// The commands of a list's text, in its order; views into `text`. Blank
// lines and lines that start with '#' are skipped; any other line is
// "<module> <command> <state>" with the state "answers" or "not found", and
// a line that is not fails the whole list ("command list line <n>: ...");
// so does a command listed twice, a module listed both with "core:" and
// without, or a module whose lines are not one after another.
std::expected<std::vector<ListedCommand>, std::string> parse_command_list(std::string_view text);

// The app's own list, as compiled in (with the grant, access/grant.cpp: the
// parser alone is also built into a host tool, tools/fill_commands.cpp).
std::string_view command_list_text();

}  // namespace taverix::access
