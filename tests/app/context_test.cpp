// Every value of the app's context, and absent settings reading as absent.

#include "app/context.hpp"

#include <gtest/gtest.h>

#include "app/setup.hpp"

namespace taverix::app {
namespace {

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_context();
    ASSERT_TRUE(made.has_value()) << made.error();
    ctx = std::move(*made);
  }
  shell::Context ctx;
};

TEST_F(ContextTest, IdentityAndPackage) {
  EXPECT_EQ(ctx.identity.product_name, "Taverix");
  EXPECT_EQ(ctx.identity.version, "0.1.0");
  EXPECT_EQ(ctx.identity.identifier, "com.taverix.desktop");
  EXPECT_FALSE(ctx.identity.main_binary_name.has_value());

  EXPECT_EQ(ctx.package.name, "Taverix");
  EXPECT_EQ(ctx.package.version, (shell::Version{0, 1, 0, "", ""}));
  EXPECT_EQ(ctx.package.version.core_text(), "0.1.0");
  EXPECT_EQ(ctx.package.authors, "Taverix");
  EXPECT_EQ(ctx.package.description, "Taverix desktop app");
  EXPECT_EQ(ctx.package.package_name, "taverix-desktop");
}

TEST_F(ContextTest, WindowPageAndSecuritySettings) {
  const auto& app = ctx.config.app;
  EXPECT_TRUE(app.windows.empty());
  EXPECT_TRUE(app.page_api);
  EXPECT_FALSE(app.tray_icon.has_value());
  EXPECT_FALSE(app.private_platform_api);
  EXPECT_TRUE(app.module_settings.empty());

  const auto& sec = ctx.config.security;
  EXPECT_FALSE(sec.content_security_policy.has_value());
  EXPECT_FALSE(sec.dev_content_security_policy.has_value());
  EXPECT_FALSE(sec.freeze_prototype);
  EXPECT_EQ(sec.pattern, shell::SecurityConfig::Pattern::direct);
  EXPECT_FALSE(sec.own_file_protocol);
  EXPECT_TRUE(sec.own_file_scope.empty());
  EXPECT_TRUE(sec.extra_headers.empty());
  EXPECT_TRUE(sec.capabilities.empty());
}

TEST_F(ContextTest, BuildAndPackagingSettings) {
  const auto& build = ctx.config.build;
  EXPECT_EQ(build.frontend_dist, "../ui");
  EXPECT_FALSE(build.dev_url.has_value());
  EXPECT_FALSE(build.before_dev_command.has_value());
  EXPECT_FALSE(build.before_build_command.has_value());
  EXPECT_FALSE(build.before_bundle_command.has_value());
  EXPECT_TRUE(build.features.empty());
  EXPECT_TRUE(build.additional_watch_folders.empty());

  const auto& bundle = ctx.config.bundle;
  EXPECT_EQ(bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.png"}));
  EXPECT_EQ(bundle.minimum_macos_version, "10.13");
  EXPECT_EQ(bundle.minimum_ios_version, "14.0");
  for (const auto* absent :
       {&bundle.copyright, &bundle.publisher, &bundle.category, &bundle.short_description,
        &bundle.long_description, &bundle.homepage, &bundle.license})
    EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(bundle.resources.empty());
  EXPECT_TRUE(bundle.external_binaries.empty());
  EXPECT_TRUE(bundle.file_associations.empty());
}

TEST_F(ContextTest, PageScriptsContentIconAndAccess) {
  ASSERT_EQ(ctx.page_api_scripts.size(), 2u);
  EXPECT_NE(ctx.page_api_scripts[0].find("__TAVERIX__"), std::string::npos);
  EXPECT_NE(ctx.page_api_scripts[1].find("notification"), std::string::npos);

  ASSERT_EQ(ctx.content.entries().size(), 1u);
  EXPECT_EQ(ctx.content.entries()[0].path, "/index.html");
  EXPECT_EQ(ctx.icon.width, 32u);
  EXPECT_EQ(ctx.icon.height, 32u);
  EXPECT_EQ(ctx.icon.rgba.size(), 4096u);

  EXPECT_EQ(ctx.access.granted.size(), 108u);
  EXPECT_TRUE(ctx.access.denied.empty());
}

TEST(DashboardUrl, IsTheServiceOriginAndDashboardPath) {
  // The build's default main domain.
  EXPECT_EQ(dashboard_url(), "https://taverix.com/dashboard");
}

}  // namespace
}  // namespace taverix::app
