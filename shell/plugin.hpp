#pragma once
// A module of the shell: named commands callable from pages through the
// bridge, plus page scripts of its own. Toolkit-free.

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/grant.hpp"

namespace taverix::shell {

struct Context;
struct CommandError;

// How a command that works off the main thread answers: the JSON text of its
// result, or its error, once, on the main thread.
using LaterResult = std::expected<std::string, CommandError>;
using AnswerLater = std::function<void(LaterResult)>;

struct Invocation {
  std::string_view command;    // the command name, without "plugin:<module>|"
  const nlohmann::json& args;  // always a JSON object
  std::string_view window_label;
  std::string_view webview_label;
  std::span<const access::GrantEntry* const> grants;  // the entries that allowed the call
  // Where a command that works off the main thread answers; empty where the
  // caller needs the answer at once (such a command then works in place).
  AnswerLater later = {};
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

// What a handler returns when it answers through `Invocation::later`: a JSON
// value no command ever returns.
inline nlohmann::json answered_later() {
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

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

  // Answers one allowed call, on the main thread. Must not block: work that
  // can take long goes through `call.later`.
  virtual CommandResult handle(const Invocation& call) = 0;
};

}  // namespace taverix::shell
