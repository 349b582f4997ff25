// Runs the app's real start-up and opens the main window as the app does
// (label "main", title, sizes, the notification bridge script), but on the
// URL given, so a test can look at pages the app itself never opens first,
// such as the fallback page of the app's own origin. An optional script file
// is added as one more main-frame document-start script, after the bridge
// script: a test probe that reports what the page shows.
//
//   taverix-test-own-origin URL [SCRIPT-FILE]

#include <cstdio>
#include <expected>
#include <fstream>
#include <iterator>
#include <string>

#include "access/url.hpp"
#include "app/context.hpp"
#include "app/startup.hpp"
#include "notification_bridge.embed.hpp"
#include "shell/application.hpp"

namespace {

std::expected<std::string, std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot read ") + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s URL [SCRIPT-FILE]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  std::string probe;
  if (argc == 3) {
    auto text = read_file(argv[2]);
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().c_str());
      return 2;
    }
    probe = std::move(*text);
  }

  taverix::app::run([url, probe](taverix::shell::App& app) -> std::expected<void, std::string> {
    auto parsed = taverix::access::Url::parse(url);
    if (!parsed) return std::unexpected("not a URL: " + url + ": " + parsed.error());
    taverix::shell::WindowBuilder window(app, "main", std::move(*parsed));
    window.title(std::string(taverix::app::product_name))
        .inner_size(1240, 840)
        .min_inner_size(940, 620)
        .initialization_script_for_main_frame(std::string(taverix::scripts::notification_bridge));
    if (!probe.empty()) window.initialization_script_for_main_frame(probe);
    if (auto built = window.build(); !built) return std::unexpected(built.error());
    return {};
  });
}
