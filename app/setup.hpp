#pragma once
// The set-up step: opens the main window on the dashboard.

#include <expected>
#include <string>
#include <string_view>

#include "shell/application.hpp"

namespace taverix::app {

// "https://" + the main domain + "/dashboard", from the build's setting.
std::string dashboard_url();

// Opens the main window, labelled "main", on `url`. A URL text that does not
// parse is fatal ("valid app url: ...").
std::expected<void, std::string> open_main_window(shell::App& app, std::string_view url);

}  // namespace taverix::app
