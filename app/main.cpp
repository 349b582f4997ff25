/*
 * Starts the app with a setup step that opens the dashboard.
 */
#include "app/setup.hpp"
#include "app/startup.hpp"

int main() {
  taverix::app::run([](taverix::shell::App& app) {
    return taverix::app::open_main_window(app, taverix::app::dashboard_url());
  });
}
