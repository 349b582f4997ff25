#pragma once
// A page's image as a tray icon: the ARGB32 pixmap a StatusNotifierItem host reads. GTK layer only.

#include <cstdint>
#include <vector>

#include "shell/resources/image.hpp"

namespace taverix::shell::tray {

// One picture of an icon as the protocol sends it: straight alpha, each pixel
// the four bytes A, R, G, B (a 32-bit ARGB value in network byte order), rows
// top to bottom.
struct Pixmap {
  bool operator==(const Pixmap&) const = default;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

// Tray icons larger than this on a side are scaled down to it: panels show
// them at a few dozen pixels, and a message bus refuses very large messages.
inline constexpr std::uint32_t max_tray_icon_side = 256;
// The image as a tray icon, at most max_tray_icon_side on a side.
Pixmap to_pixmap(const Image& image);

}  // namespace taverix::shell::tray
