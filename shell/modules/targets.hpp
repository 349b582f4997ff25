#pragma once
// The window or web view a command is about: the `label` argument, or the
// one that sent the call; for a module whose state has `windows` (the
// windows room). GTK layer only.

#include "shell/menus/model.hpp"
#include "shell/modules/module.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

// "window `<label>` not found" when the label names no window.
std::expected<WindowState*, CommandError> target_window(WindowsRoom& windows,
                                                        const Invocation& invocation, Args& args);
// "webview `<label>` not found" when the label names no web view.
std::expected<WindowState*, CommandError> target_webview(WindowsRoom& windows,
                                                         const Invocation& invocation, Args& args);

template <typename State>
std::expected<WindowState*, CommandError> target_window(CallOf<State>& call) {
  return target_window(call.state.windows, call.invocation, call.args);
}
template <typename State>
std::expected<WindowState*, CommandError> target_webview(CallOf<State>& call) {
  return target_webview(call.state.windows, call.invocation, call.args);
}

// A menu or submenu, something that holds items (nullptr and errors pass
// through); a menu item is refused: "resource id <rid> is a menu item (<type>), not a menu or
// submenu".
std::expected<std::shared_ptr<MenuEntry>, CommandError> holding_items(
    std::expected<std::shared_ptr<MenuEntry>, CommandError> entry);

// Logical GTK pixels to the physical pixels that pages get.
inline int physical(int logical, int scale) { return logical * scale; }

// A command that reads one thing from its target window.
template <nlohmann::json (*Query)(WindowState&), typename State>
CommandResult on_window(CallOf<State>& call) {
  TAVERIX_TRY(window, target_window(call));
  return Query(*window);
}

template <nlohmann::json (*Query)(WindowState&), typename State>
CommandResult on_webview(CallOf<State>& call) {
  TAVERIX_TRY(window, target_webview(call));
  return Query(*window);
}

}  // namespace taverix::shell
