#include "access/command_list.hpp"

#include <algorithm>

namespace taverix::access {
namespace {

constexpr std::string_view core_prefix = "core:";

bool is_name(std::string_view s) {
  return !s.empty() && s.front() != '_' &&
         std::ranges::all_of(s, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// The next word of `line` from `at`, words being split by spaces and tabs.
std::string_view next_word(std::string_view line, std::size_t& at) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (at < line.size() && blank(line[at])) ++at;
  const std::size_t start = at;
  while (at < line.size() && !blank(line[at])) ++at;
  return line.substr(start, at - start);
}

std::expected<ListedCommand, std::string> parse_line(std::string_view line) {
  std::size_t at = 0;
  std::string_view module = next_word(line, at);
  const std::string_view command = next_word(line, at);
  std::string_view state = line.substr(std::min(at, line.size()));
  state.remove_prefix(std::min(state.find_first_not_of(" \t"), state.size()));
  state.remove_suffix(state.size() - std::min(state.find_last_not_of(" \t") + 1, state.size()));

  ListedCommand listed;
  listed.core = module.starts_with(core_prefix);
  if (listed.core) module.remove_prefix(core_prefix.size());
  if (!is_name(module)) return std::unexpected("not a module: \"" + std::string(module) + "\"");
  if (!is_name(command)) return std::unexpected("not a command: \"" + std::string(command) + "\"");
  if (state != "answers" && state != "not found")
    return std::unexpected("the state is \"answers\" or \"not found\", not \"" +
                           std::string(state) + "\"");
  listed.module = module;
  listed.command = command;
  listed.answers = state == "answers";
  return listed;
}

}  // namespace

std::expected<std::vector<ListedCommand>, std::string> parse_command_list(std::string_view text) {
  std::vector<ListedCommand> commands;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with('#')) continue;
    auto listed = parse_line(line);
    if (!listed)
      return std::unexpected("command list line " + std::to_string(number) + ": " + listed.error());
    if (!commands.empty() && commands.back().module != listed->module &&
        std::ranges::any_of(commands,
                            [&](const ListedCommand& c) { return c.module == listed->module; }))
      return std::unexpected("command list line " + std::to_string(number) + ": module " +
                             std::string(listed->module) +
                             "'s commands must be on lines of their own, one after another");
    for (const ListedCommand& earlier : commands) {
      if (earlier.module != listed->module) continue;
      if (earlier.core != listed->core)
        return std::unexpected("command list line " + std::to_string(number) + ": module " +
                               std::string(listed->module) +
                               " is listed both as a core module and as a plugin's");
      if (earlier.command == listed->command)
        return std::unexpected("command list line " + std::to_string(number) + ": " +
                               std::string(listed->module) + "|" + std::string(listed->command) +
                               " is listed twice");
    }
    commands.push_back(*listed);
  }
  return commands;
}

}  // namespace taverix::access
