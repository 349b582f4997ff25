// notification-exit-probe COUNT: sends COUNT notifications titled
// "exit 0" ... "exit COUNT-1" through the notification module, then returns
// from main at once, as the app does when its window closes right after a
// page notified. Exit status 0 unless a call was refused.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "notification/notification.hpp"
#include "shell/context.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s COUNT\n", argv[0]);
    return 2;
  }
  const int count = std::stoi(argv[1]);
  taverix::shell::Context context;
  context.identity = {"Taverix", "0.1.0", "com.taverix.desktop", std::nullopt};
  const auto plugin = taverix::notification::make_plugin();
  if (!plugin->setup(context)) return 1;
  for (int i = 0; i < count; ++i) {
    const nlohmann::json args{{"options", {{"title", "exit " + std::to_string(i)}}}};
    const taverix::shell::Invocation call{"notify", args, "main", "main", {}};
    if (!plugin->handle(call)) return 1;
  }
  return 0;
}
