/*
 * Builds the dashboard address from the build's domain and opens the main window on a given
 * address.
 */
#include "app/setup.hpp"

#include "app/context.hpp"
#include "build_config.hpp"
#include "notification_bridge.embed.hpp"
#include "shell/expected.hpp"
#include "shell/fatal.hpp"

namespace taverix::app {

std::string dashboard_url() { return "https://" + std::string(build::main_domain) + "/dashboard"; }

std::expected<void, std::string> open_main_window(shell::App& app, std::string_view url_text) {
  auto url = access::Url::parse(url_text);
  // The dereference below relies on fatal() not returning. A window that cannot be built is
  // instead reported to the caller as an error.
  if (!url) shell::fatal("valid app url: " + url.error());

  TAVERIX_CHECK(shell::WindowBuilder(app, "main", std::move(*url))
                    .title(std::string(product_name))
                    .inner_size(1240, 840)
                    .min_inner_size(940, 620)
                    .initialization_script_for_main_frame(std::string(scripts::notification_bridge))
                    .build());
  return {};
}

}  // namespace taverix::app
