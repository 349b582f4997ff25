#pragma once
// Labels of windows and web views, unique per application. Toolkit-free.

#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace taverix::shell {

class LabelRegistry {
 public:
  // Takes the labels of a new window and its web view, or fails with
  // "a window with label `<label>` already exists" /
  // "a webview with label `<label>` already exists".
  std::expected<void, std::string> claim(std::string_view window_label,
                                         std::string_view webview_label);
  void release(std::string_view window_label, std::string_view webview_label);

  bool has_window(std::string_view label) const { return windows_.contains(label); }
  bool has_webview(std::string_view label) const { return webviews_.contains(label); }

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> webviews_;
};

// The document-start script that tells the page its window and web-view labels.
std::string labels_script(std::string_view window_label, std::string_view webview_label);

}  // namespace taverix::shell
