#include "notification/service.hpp"

#include <utility>

#include "module_library.embed.hpp"
#include "notification/notification.hpp"
#include "notification/options.hpp"
#include "notification/worker.hpp"
#include "service_script.embed.hpp"
#include "shell/context.hpp"
#include "shell/modules/module.hpp"

namespace taverix::notification {
namespace {

using NotificationCall = shell::CallOf<Service::State>;

shell::CommandResult is_permission_granted(NotificationCall&) { return true; }
shell::CommandResult request_permission(NotificationCall&) { return "granted"; }

shell::CommandResult notify(NotificationCall& call) {
  const auto& sender = call.state.sender;
  if (!sender)
    return std::unexpected(shell::CommandError{"the notification service is not set up"});
  TAVERIX_TRY(message, read_notify_args(call.args, sender->app_name));
  if (call.state.post)
    call.state.post(sender, std::move(message));
  else
    Worker::instance().post(sender, std::move(message));
  return nullptr;
}

constexpr shell::CommandOf<Service::State> commands[] = {
    {"is_permission_granted", is_permission_granted},
    {"notify", notify},
    {"request_permission", request_permission},
};

}  // namespace

Service::Service(Activate activate, Post post, Shown shown)
    : activate_(std::move(activate)), shown_(std::move(shown)), state_{std::move(post), nullptr} {}

std::vector<std::string> Service::page_scripts() const { return {std::string(service_script)}; }

std::expected<void, std::string> Service::setup(const shell::Context& context) {
  const auto& identity = context.identity;
  if (identity.product_name.empty() || identity.identifier.empty())
    return std::unexpected("the notification service needs a product name and an identifier");
  state_.sender = std::make_shared<const Sender>(
      Sender{identity.product_name, identity.identifier, activate_, shown_});
  return {};
}

shell::CommandResult Service::handle(const shell::Invocation& call) {
  return shell::run_command<State>(commands, call, state_);
}

std::unique_ptr<shell::Plugin> make_plugin() { return std::make_unique<Service>(); }

std::string_view page_library() { return module_library; }

}  // namespace taverix::notification
