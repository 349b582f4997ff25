#include "shell/windows/rendering.hpp"

#include <gtest/gtest.h>

namespace taverix::shell {
namespace {

constexpr const char* software = "EGL_MESA_device_software";
constexpr const char* gpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

TEST(Rendering, DrawsOnTheProcessorOnlyWhenEveryDeviceIsTheSoftwareRasteriser) {
  struct Case {
    std::vector<std::string_view> devices;
    GraphicsDevices expected;
  };
  const Case cases[] = {
      {{software}, GraphicsDevices::software_only},
      {{"EGL_EXT_device_drm EGL_MESA_device_software"}, GraphicsDevices::software_only},
      {{gpu, software}, GraphicsDevices::hardware},  // Mesa lists both with a usable GPU
      {{gpu}, GraphicsDevices::hardware},
      {{""}, GraphicsDevices::hardware},  // a vendor's device without extensions
      {{"EGL_MESA_device_software_x"}, GraphicsDevices::hardware},  // whole names only
      {{}, GraphicsDevices::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_devices(c.devices), c.expected);

  EXPECT_FALSE(composite_with_gl(GraphicsDevices::software_only));
  EXPECT_TRUE(composite_with_gl(GraphicsDevices::hardware));
  EXPECT_TRUE(composite_with_gl(GraphicsDevices::unknown));
}

// The product's web views keep the inspector and the console's output off;
// only a developer build turns both on. (What the real web view then does
// with a page's console: tests/e2e/developer.test.mjs.)
TEST(Rendering, OnlyADeveloperBuildHasTheInspectorAndConsoleOutput) {
  EXPECT_EQ(developer_settings(BuildKind::product),
            (DeveloperSettings{.inspector = false, .console_output = false}));
  EXPECT_EQ(developer_settings(BuildKind::developer),
            (DeveloperSettings{.inspector = true, .console_output = true}));
#ifdef TAVERIX_EXPECT_DEVELOPER_BUILD
  EXPECT_EQ(this_build(), BuildKind::developer);
#else
  EXPECT_EQ(this_build(), BuildKind::product);
#endif
}

}  // namespace
}  // namespace taverix::shell
