// A click on a notification brings the app's window back: the real
// GtkApplication and window on Xvfb, the real notify-recorder clicking on the
// private session bus that ctest starts around this program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "notification/service.hpp"
#include "shell/gobject.hpp"
#include "support.hpp"

namespace taverix::notification {
namespace {

using namespace test_support;

class Present : public ::testing::Test {
 protected:
  void SetUp() override {
    // A wrong cast or a call on the wrong kind of application is a critical
    // warning; make it fail the test instead of scrolling by.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
  }
  void TearDown() override { g_application_set_default(nullptr); }
};

TEST_F(Present, AClickBringsBackTheHiddenWindow) {
  const auto app =
      shell::adopt(gtk_application_new("com.taverix.tests.present", G_APPLICATION_NON_UNIQUE));
  g_application_set_default(G_APPLICATION(app.get()));
  ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, nullptr));
  GtkWidget* window = gtk_application_window_new(app.get());  // owned by the app
  ASSERT_FALSE(gtk_widget_get_visible(window));

  Recorder recorder({"--invoke-default-after-ms", "20"});
  Service service;  // presents the app's window on a click
  ASSERT_TRUE(service.setup(app_context()).has_value());
  ASSERT_TRUE(notify(service, {{"title", "click me"}}).has_value());
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(window) != FALSE; }))
      << "the click did not bring the window back";
  gtk_widget_destroy(window);
}

TEST_F(Present, AClickWithoutAWindowToShowChangesNothing) {
  present_main_window("");  // no application at all

  const auto plain =
      shell::adopt(g_application_new("com.taverix.tests.plain", G_APPLICATION_NON_UNIQUE));
  g_application_set_default(plain.get());
  present_main_window("");  // an application without windows of any kind

  const auto app =
      shell::adopt(gtk_application_new("com.taverix.tests.empty", G_APPLICATION_NON_UNIQUE));
  g_application_set_default(G_APPLICATION(app.get()));
  present_main_window("");  // a GTK application without windows
  EXPECT_EQ(gtk_application_get_windows(app.get()), nullptr);
}

}  // namespace
}  // namespace taverix::notification
