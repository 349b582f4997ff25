// plugin:webview|* -- the web views and where they sit in their windows.

#include "shell/modules/tables.hpp"
#include "shell/modules/targets.hpp"
#include "shell/windows/geometry.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<WebviewModule>;

using nlohmann::json;

CommandResult get_all_webviews(Call& call) {
  json list = json::array();
  for (const auto& [label, window] : call.state.windows.all())
    list.push_back({{"label", label}, {"windowLabel", window.label}});
  return list;
}

json position(WindowState& w) { return to_json(webview_position(w)); }
json size(WindowState& w) { return to_json(inner_size(w)); }

// The app has no developer tools: nothing to toggle.
CommandResult toggle_devtools(Call&) { return nullptr; }

constexpr CommandOf<WebviewModule> commands[] = {
    {"get_all_webviews", get_all_webviews},
    {"internal_toggle_devtools", toggle_devtools},
    {"webview_position", on_webview<position>},
    {"webview_size", on_webview<size>},
};

}  // namespace

extern const ModuleTable<WebviewModule> webview_module{"webview", commands};

}  // namespace taverix::shell
