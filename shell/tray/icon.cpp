// Tray icon pixels: a page's image scaled down and reordered from RGBA to ARGB.

#include "shell/tray/icon.hpp"

#include "shell/resources/image_codec.hpp"

namespace taverix::shell::tray {

Pixmap to_pixmap(const Image& image) {
  const Image fitted = fit_within(image, max_tray_icon_side);
  Pixmap pixmap{static_cast<std::int32_t>(fitted.width), static_cast<std::int32_t>(fitted.height),
                std::vector<std::uint8_t>(fitted.rgba.size())};
  for (std::size_t i = 0; i + 3 < fitted.rgba.size(); i += 4) {
    pixmap.argb[i] = fitted.rgba[i + 3];
    pixmap.argb[i + 1] = fitted.rgba[i];
    pixmap.argb[i + 2] = fitted.rgba[i + 1];
    pixmap.argb[i + 3] = fitted.rgba[i + 2];
  }
  return pixmap;
}

}  // namespace taverix::shell::tray
