#include "shell/windows/fit.hpp"

#include <algorithm>

namespace taverix::shell {
namespace {

// One dimension of the inner size: `wanted` where it fits in `room` (the
// work area less the window's own additions), else `room`, never below
// `minimum` or 1.
int fit_length(int wanted, int minimum, int room) {
  return std::max({std::min(wanted, room), minimum, 1});
}

// Where an `outer` long window starts in a span of the work area: in the
// middle, or at the span's start when the window is longer than the span.
int centred(int start, int span, int outer) { return start + std::max(0, (span - outer) / 2); }

}  // namespace

FirstPlace fit_first_place(Size wanted, std::optional<Size> minimum, const ScreenRoom& room) {
  const Size least = minimum.value_or(Size{1, 1});
  const Rect& area = room.work_area;
  const int extra_width = room.frame.left + room.frame.right;
  const int extra_height = room.frame.top + room.frame.bottom + room.menubar;
  if (area.width <= 0 || area.height <= 0) {
    return {{std::max({wanted.width, least.width, 1}), std::max({wanted.height, least.height, 1})},
            area.x,
            area.y};
  }
  const Size inner{fit_length(wanted.width, least.width, area.width - extra_width),
                   fit_length(wanted.height, least.height, area.height - extra_height)};
  return {inner, centred(area.x, area.width, inner.width + extra_width),
          centred(area.y, area.height, inner.height + extra_height)};
}

}  // namespace taverix::shell
