#pragma once
// The first size and place of a new window: the inner size (the web view's)
// asked for where the window, with its menubar and frame, fits the work area
// of the monitor it opens on; where it does not, the largest that fits, never
// below the minimum, centred in the work area. Toolkit-free: the GTK layer
// gathers the work area and the frame (geometry.hpp) and applies the result.

#include <optional>

#include "shell/application.hpp"

namespace taverix::shell {

struct Rect {
  bool operator==(const Rect&) const = default;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What surrounds the window's content on each side: the window manager's
// frame, or a titlebar the toolkit draws itself.
struct Extents {
  bool operator==(const Extents&) const = default;
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The room a new window has: the monitor's work area (the monitor less
// panels and docks, in the screen's coordinates; empty when unknown), the
// frame around the window and the height of the menubar above the web view.
struct ScreenRoom {
  Rect work_area;
  Extents frame;
  int menubar = 0;
};

struct FirstPlace {
  bool operator==(const FirstPlace&) const = default;
  Size inner;  // the web view's size
  int x = 0;   // where the frame's top-left corner goes
  int y = 0;
};

// `wanted` in each dimension where it fits, else the room left there, never
// below `minimum` (nor below 1). The frame is centred in the work area, at
// its left or top edge where it is wider or taller than the work area. An
// unknown (empty) work area keeps `wanted` at the area's origin.
FirstPlace fit_first_place(Size wanted, std::optional<Size> minimum, const ScreenRoom& room);

}  // namespace taverix::shell
