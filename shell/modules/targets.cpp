#include "shell/modules/targets.hpp"

namespace taverix::shell {
namespace {

std::expected<WindowState*, CommandError> target(WindowsRoom& windows, Args& args, const char* kind,
                                                 std::string_view own_label) {
  TAVERIX_TRY(label, args.optional<std::string>("label"));
  const std::string_view wanted = label ? std::string_view(*label) : own_label;
  if (WindowState* window = windows.window(wanted)) return window;
  return std::unexpected(
      CommandError{std::string(kind) + " `" + std::string(wanted) + "` not found"});
}

}  // namespace

std::expected<WindowState*, CommandError> target_window(WindowsRoom& windows,
                                                        const Invocation& invocation, Args& args) {
  return target(windows, args, "window", invocation.window_label);
}

// Every window holds one web view, labelled as the window is.
std::expected<WindowState*, CommandError> target_webview(WindowsRoom& windows,
                                                         const Invocation& invocation, Args& args) {
  return target(windows, args, "webview", invocation.webview_label);
}

std::expected<std::shared_ptr<MenuEntry>, CommandError> holding_items(
    std::expected<std::shared_ptr<MenuEntry>, CommandError> entry) {
  if (entry && *entry && !(*entry)->holds_items())
    return std::unexpected(CommandError{"resource id " + std::to_string((*entry)->rid) +
                                        " is a menu item (" + std::string((*entry)->type_name()) +
                                        "), not a menu or submenu"});
  return entry;
}

}  // namespace taverix::shell
