#pragma once
// The "notification" module of the shell. Toolkit-free.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notification/options.hpp"
#include "shell/plugin.hpp"

namespace taverix::notification {

struct Sender;

// Brings the application's main window to the front: the window of the
// running GtkApplication that had the focus last. Main thread only.
void present_main_window(const std::string& activation_token);

// Marks the application's main window (as above) as needing attention, its
// urgency hint, unless it has the focus; the shell takes the hint back when
// the window gets the focus. Main thread only.
void ask_for_attention();

class Service final : public shell::Plugin {
 public:
  // `activate` runs on the main thread when the user clicks a notification.
  using Activate = std::function<void(const std::string& activation_token)>;
  // Where a checked notification goes: the process's notification worker
  // unless given (a test or fuzz target records them instead).
  using Post = std::function<void(std::shared_ptr<const Sender> sender, Message message)>;
  // `shown` runs on the main thread when a notification has been shown.
  using Shown = std::function<void()>;
  explicit Service(Activate activate = present_main_window, Post post = {},
                   Shown shown = ask_for_attention);

  std::string_view name() const override { return "notification"; }
  std::vector<std::string> page_scripts() const override;
  std::expected<void, std::string> setup(const shell::Context& context) override;

  // "is_permission_granted" -> true, "request_permission" -> "granted",
  // "notify" {options} -> null once the notification is queued: a table
  // (shell/modules/module.hpp) over the State.
  shell::CommandResult handle(const shell::Invocation& call) override;

  struct State {
    Post post;
    std::shared_ptr<const Sender> sender;  // set by setup()
  };

 private:
  Activate activate_;
  Shown shown_;
  State state_;
};

}  // namespace taverix::notification
