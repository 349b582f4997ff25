#include "shell/labels.hpp"

#include <nlohmann/json.hpp>

namespace taverix::shell {

std::expected<void, std::string> LabelRegistry::claim(std::string_view window_label,
                                                      std::string_view webview_label) {
  if (windows_.contains(window_label))
    return std::unexpected("a window with label `" + std::string(window_label) +
                           "` already exists");
  if (webviews_.contains(webview_label))
    return std::unexpected("a webview with label `" + std::string(webview_label) +
                           "` already exists");
  windows_.emplace(window_label);
  webviews_.emplace(webview_label);
  return {};
}

void LabelRegistry::release(std::string_view window_label, std::string_view webview_label) {
  if (auto it = windows_.find(window_label); it != windows_.end()) windows_.erase(it);
  if (auto it = webviews_.find(webview_label); it != webviews_.end()) webviews_.erase(it);
}

std::string labels_script(std::string_view window_label, std::string_view webview_label) {
  const nlohmann::json metadata = {
      {"currentWindow", {{"label", window_label}}},
      {"currentWebview", {{"windowLabel", window_label}, {"label", webview_label}}},
  };
  return "Object.defineProperty(window.__TAVERIX_INTERNALS__, 'metadata', {value: " +
         metadata.dump(-1, ' ', true) + "});";
}

}  // namespace taverix::shell
