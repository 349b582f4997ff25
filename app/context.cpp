/*
 * Fills one shell::Context from build constants, section by section, and returns it by value. Two
 * steps can fail, parsing the version text and building the access tables; either one ends the
 * function with an error text, so the caller gets a complete context or none. run() in
 * app/startup.cpp needs the result before it can build the app, and treats an error as fatal.
 */
#include "app/context.hpp"

#include "build_config.hpp"
#include "notification/notification.hpp"
#include "shell/application.hpp"
#include "shell/expected.hpp"

namespace taverix::app {

std::expected<shell::Context, std::string> make_context() {
  shell::Context ctx;

  ctx.identity = {std::string(product_name), std::string(version_text), std::string(identifier),
                  std::nullopt};

  // The window list stays empty because the main window is made in code, by open_main_window
  // during the setup step.
  ctx.config.app = shell::AppConfig{.windows = {},
                                    .page_api = true,
                                    .tray_icon = std::nullopt,
                                    .private_platform_api = false,
                                    .module_settings = {}};
  // No capabilities are listed here; the grant is compiled further down and reaches the shell
  // through ctx.access.
  ctx.config.security = shell::SecurityConfig{.content_security_policy = std::nullopt,
                                              .dev_content_security_policy = std::nullopt,
                                              .freeze_prototype = false,
                                              .pattern = shell::SecurityConfig::Pattern::direct,
                                              .own_file_protocol = false,
                                              .own_file_scope = {},
                                              .extra_headers = {},
                                              .capabilities = {}};
  ctx.config.build = shell::BuildConfig{.frontend_dist = "../ui",
                                        .dev_url = std::nullopt,
                                        .before_dev_command = std::nullopt,
                                        .before_build_command = std::nullopt,
                                        .before_bundle_command = std::nullopt,
                                        .features = {},
                                        .additional_watch_folders = {}};
  ctx.config.bundle = shell::BundleConfig{
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                "icons/icon.png"},
      .minimum_macos_version = "10.13",
      .minimum_ios_version = "14.0",
      .copyright = std::nullopt,
      .publisher = std::nullopt,
      .category = std::nullopt,
      .short_description = std::nullopt,
      .long_description = std::nullopt,
      .homepage = std::nullopt,
      .license = std::nullopt,
      .resources = {},
      .external_binaries = {},
      .file_associations = {},
  };

  auto version = shell::parse_version(version_text);
  if (!version)
    return std::unexpected("invalid version " + std::string(version_text) + ": " + version.error());
  // The name is read back from ctx.identity, so the identity must be filled in first. The version
  // is moved out only after the check above, since an expected that holds an error has no value to
  // take.
  ctx.package = shell::PackageInfo{.name = ctx.identity.product_name,
                                   .version = std::move(*version),
                                   .authors = "Taverix",
                                   .description = "Taverix desktop app",
                                   .package_name = "taverix-desktop"};

  // The grant is built for the same domain constant that dashboard_url() uses, so the page opened
  // and the domain granted change together.
  TAVERIX_TRY(tables, access::build_tables(access::app_grant(build::main_domain)));
  ctx.access = std::move(tables);

  // A plugin's page library is listed here separately from the plugin itself, which run()
  // registers with the builder.
  ctx.page_api_scripts = {std::string(shell::core_page_library),
                          std::string(notification::page_library())};
  ctx.content = resources::app_content();
  ctx.icon = resources::app_icon();
  ctx.icon_2x = resources::app_icon_2x();
  return ctx;
}

}  // namespace taverix::app
