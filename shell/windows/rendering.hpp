// How web views draw: composited on the GPU, or on the processor when the
// only GL there is a software rasteriser.
#pragma once

#include <string_view>
#include <vector>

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

}  // namespace taverix::shell
