#include "notification/service.hpp"

#include <utility>

#include "module_library.embed.hpp"
#include "notification/notification.hpp"
#include "notification/options.hpp"
#include "notification/worker.hpp"
#include "service_script.embed.hpp"
#include "shell/context.hpp"

namespace taverix::notification {

Service::Service(Activate activate, Post post)
    : activate_(std::move(activate)), post_(std::move(post)) {}

std::vector<std::string> Service::page_scripts() const { return {std::string(service_script)}; }

std::expected<void, std::string> Service::setup(const shell::Context& context) {
  const auto& identity = context.identity;
  if (identity.product_name.empty() || identity.identifier.empty())
    return std::unexpected("the notification service needs a product name and an identifier");
  sender_ =
      std::make_shared<const Sender>(Sender{identity.product_name, identity.identifier, activate_});
  return {};
}

shell::CommandResult Service::handle(const shell::Invocation& call) {
  if (call.command == "is_permission_granted") return true;
  if (call.command == "request_permission") return "granted";
  if (call.command == "notify") {
    if (!sender_)
      return std::unexpected(shell::CommandError{"the notification service is not set up"});
    auto message = read_notify_args(call.args, sender_->app_name);
    if (!message) return std::unexpected(std::move(message.error()));
    if (post_)
      post_(sender_, std::move(*message));
    else
      Worker::instance().post(sender_, std::move(*message));
    return nullptr;
  }
  return std::unexpected(shell::CommandError::not_found(call.command));
}

std::unique_ptr<shell::Plugin> make_plugin() { return std::make_unique<Service>(); }

std::string_view page_library() { return module_library; }

}  // namespace taverix::notification
