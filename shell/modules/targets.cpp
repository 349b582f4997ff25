#include "shell/modules/targets.hpp"

namespace taverix::shell {
namespace {

std::expected<WindowState*, CommandError> target(Call& call, const char* kind,
                                                 std::string_view own_label) {
  auto label = call.args.optional<std::string>("label");
  if (!label) return std::unexpected(std::move(label.error()));
  const std::string_view wanted = *label ? std::string_view(**label) : own_label;
  if (WindowState* window = call.state.window(wanted)) return window;
  return std::unexpected(
      CommandError{std::string(kind) + " `" + std::string(wanted) + "` not found"});
}

}  // namespace

std::expected<WindowState*, CommandError> target_window(Call& call) {
  return target(call, "window", call.invocation.window_label);
}

// Every window holds one web view, labelled as the window is.
std::expected<WindowState*, CommandError> target_webview(Call& call) {
  return target(call, "webview", call.invocation.webview_label);
}

}  // namespace taverix::shell
