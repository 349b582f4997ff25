#pragma once
// A module of the shell: named commands callable from pages through the
// bridge, plus page scripts of its own. Toolkit-free.

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/grant.hpp"

namespace taverix::shell {

struct Context;

struct Invocation {
  std::string_view command;    // the command name, without "plugin:<module>|"
  const nlohmann::json& args;  // always a JSON object
  std::string_view window_label;
  std::string_view webview_label;
  std::span<const access::GrantEntry* const> grants;  // the entries that allowed the call
};

struct CommandError {
  std::string message;

  // "Command <name> not found"
  static CommandError not_found(std::string_view command);
  // "invalid args `<key>` for command `<command>`: <detail>"
  static CommandError invalid_args(std::string_view command, std::string_view key,
                                   std::string_view detail);
};

using CommandResult = std::expected<nlohmann::json, CommandError>;

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Document-start scripts of the module; the shell wraps each in a function
  // scope of its own and adds them after its own scripts.
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // Native set-up, run once on the main thread while the application is
  // built. An error aborts start-up.
  virtual std::expected<void, std::string> setup(const Context&) { return {}; }

  // Answers one allowed call, on the main thread. Must not block.
  virtual CommandResult handle(const Invocation& call) = 0;
};

}  // namespace taverix::shell
