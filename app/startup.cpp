#include "app/startup.hpp"

#include "app/context.hpp"
#include "notification/notification.hpp"
#include "shell/fatal.hpp"

namespace taverix::app {

void run(shell::SetupStep setup) {
  shell::AppBuilder builder;
  builder.plugin(notification::make_plugin());
  builder.setup(std::move(setup));

  auto context = make_context();
  if (!context) shell::fatal(context.error());

  auto app = std::move(builder).build(std::move(*context));
  if (!app) shell::fatal("error while running Taverix desktop: " + app.error());

  // Every run event is left to the shell's defaults, the exit request included.
  app->run([](shell::App&, const shell::RunEvent&) {});
}

}  // namespace taverix::app
