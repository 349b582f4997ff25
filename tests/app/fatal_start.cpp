// Runs the app's real start-up with a set-up step that fails, so a test can
// read what the process prints and how it ends.
//   taverix-fatal-start duplicate-window   builds a second window labelled "main"
//   taverix-fatal-start bad-url            opens the main window on a URL that does not parse

#include <cstring>

#include "app/setup.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
  const bool bad_url = argc > 1 && std::strcmp(argv[1], "bad-url") == 0;
  taverix::app::run([bad_url](taverix::shell::App& app) -> std::expected<void, std::string> {
    if (bad_url) return taverix::app::open_main_window(app, "https://exa mple.com:99999/dashboard");
    if (auto first = taverix::app::open_main_window(app, taverix::app::dashboard_url()); !first)
      return first;
    return taverix::app::open_main_window(app, taverix::app::dashboard_url());
  });
}
