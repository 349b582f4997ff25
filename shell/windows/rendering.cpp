#include "shell/windows/rendering.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "build_config.hpp"

namespace taverix::shell {
namespace {

bool has_extension(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    if (list.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// Lists the devices without initialising any display: the enumeration only
// loads the vendors' EGL libraries, which the engine loads anyway.
GraphicsDevices ask_egl() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (client == nullptr || !has_extension(client, "EGL_EXT_device_enumeration") ||
      !has_extension(client, "EGL_EXT_device_query"))
    return GraphicsDevices::unknown;
  const auto query_devices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  const auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (query_devices == nullptr || device_string == nullptr) return GraphicsDevices::unknown;
  EGLint count = 0;
  if (query_devices(0, nullptr, &count) != EGL_TRUE || count < 0) return GraphicsDevices::unknown;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (count > 0 && query_devices(count, devices.data(), &count) != EGL_TRUE)
    return GraphicsDevices::unknown;
  devices.resize(static_cast<std::size_t>(count));
  std::vector<std::string_view> extensions;
  for (EGLDeviceEXT device : devices) {
    const char* list = device_string(device, EGL_EXTENSIONS);
    extensions.emplace_back(list != nullptr ? list : "");
  }
  return classify_devices(extensions);
}

}  // namespace

GraphicsDevices classify_devices(const std::vector<std::string_view>& device_extensions) {
  if (device_extensions.empty()) return GraphicsDevices::unknown;
  for (std::string_view list : device_extensions)
    if (!has_extension(list, "EGL_MESA_device_software")) return GraphicsDevices::hardware;
  return GraphicsDevices::software_only;
}

GraphicsDevices system_graphics_devices() {
  static const GraphicsDevices devices = ask_egl();
  return devices;
}

bool composite_with_gl(GraphicsDevices devices) {
  return devices != GraphicsDevices::software_only;
}

BuildKind this_build() { return build::developer ? BuildKind::developer : BuildKind::product; }

DeveloperSettings developer_settings(BuildKind kind) {
  const bool developer = kind == BuildKind::developer;
  return {.inspector = developer, .console_output = developer};
}

Ref<WebKitSettings> web_settings(BuildKind kind) {
  const DeveloperSettings developer = developer_settings(kind);
  auto settings = adopt(webkit_settings_new_with_settings(
      "enable-developer-extras", gboolean{developer.inspector},
      "javascript-can-open-windows-automatically", FALSE, "enable-write-console-messages-to-stdout",
      gboolean{developer.console_output},
      // A page left for another is not kept alive in a back-forward cache:
      // going back loads it afresh, so what a document set up natively (its
      // listeners) and what it sees in its page always start together.
      "enable-page-cache", FALSE, nullptr));
  // Without a GPU the page is drawn on the processor rather than composited
  // through a software GL; elsewhere the engine's default stays.
  if (!composite_with_gl(system_graphics_devices()))
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace taverix::shell
