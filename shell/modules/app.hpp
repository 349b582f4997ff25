#pragma once
// plugin:app|* (the application's name, version and identifier, app
// listeners). Toolkit-free.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace taverix::shell {

struct Context;

// The shell's own version, reported to pages by "plugin:app|shell_version".
inline constexpr std::string_view shell_version = "0.1.0";

// "app": the application's name, version and identifier, and app listeners.
// Its commands are a table (modules/module.hpp) over its State.
class AppModule final : public Plugin {
 public:
  struct State {
    const Context& context;
    std::map<std::string, std::vector<std::int64_t>, std::less<>> listeners;
  };

  explicit AppModule(const Context& context) : state_{context, {}} {}
  std::string_view name() const override { return "app"; }
  CommandResult handle(const Invocation& call) override;

 private:
  State state_;
};

// The shell's core modules that need no toolkit, in registration order (the
// GTK layer adds the table modules after them).
std::vector<std::unique_ptr<Plugin>> make_core_modules(const Context& context);

}  // namespace taverix::shell
