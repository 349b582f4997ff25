#pragma once
// The window or web view a command is about: the `label` argument, or the
// one that sent the call. GTK layer only.

#include "shell/modules/module.hpp"
#include "shell/state.hpp"

namespace taverix::shell {

// "window `<label>` not found" when the label names no window.
std::expected<WindowState*, CommandError> target_window(Call& call);
// "webview `<label>` not found" when the label names no web view.
std::expected<WindowState*, CommandError> target_webview(Call& call);

// Logical GTK pixels to the physical pixels that pages get.
inline int physical(int logical, int scale) { return logical * scale; }

// A command that reads one thing from its target window.
template <nlohmann::json (*Query)(WindowState&)>
CommandResult on_window(Call& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(std::move(window.error()));
  return Query(**window);
}

template <nlohmann::json (*Query)(WindowState&)>
CommandResult on_webview(Call& call) {
  auto window = target_webview(call);
  if (!window) return std::unexpected(std::move(window.error()));
  return Query(**window);
}

}  // namespace taverix::shell
