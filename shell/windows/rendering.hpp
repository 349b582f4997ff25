// How web views draw: composited on the GPU, or on the processor when the
// only GL there is a software rasteriser; and the web views' settings.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>
#include <vector>

#include "shell/gobject.hpp"

namespace taverix::shell {

// The graphics devices the system's EGL offers, each by its extension
// list. Mesa names its software rasteriser with EGL_MESA_device_software;
// every other device (a GPU, through any vendor's driver) is hardware.
enum class GraphicsDevices { hardware, software_only, unknown };
GraphicsDevices classify_devices(const std::vector<std::string_view>& device_extensions);

// The devices of this system, asked once per process; unknown when EGL
// cannot enumerate them.
GraphicsDevices system_graphics_devices();

// Whether web views composite their layers through GL (the engine's
// default) rather than drawing the page on the processor. They do wherever a
// GPU may be there; where EGL offers only the software rasteriser,
// compositing would be drawn by the processor through an emulated GL, and
// drawing the page directly is quicker to start and holds less memory.
bool composite_with_gl(GraphicsDevices devices);

// The product's web views have no inspector and write nothing of the page's
// console anywhere; a developer build's (TAVERIX_DEVELOPER) have both: the
// inspector on the context menu ("Inspect Element") and Ctrl+Shift+I, the
// console's messages on the terminal (the engine's web process writes them
// to the standard error it inherits).
enum class BuildKind { product, developer };

// The kind of this build.
BuildKind this_build();

// What a build of that kind turns on in its web views.
struct DeveloperSettings {
  bool inspector;       // "enable-developer-extras"
  bool console_output;  // "enable-write-console-messages-to-stdout"
  bool operator==(const DeveloperSettings&) const = default;
};
DeveloperSettings developer_settings(BuildKind kind);

// A web view's settings, for a build of that kind.
Ref<WebKitSettings> web_settings(BuildKind kind);

}  // namespace taverix::shell
