// Tray icon pixels: scaling a page's image down and reordering RGBA to ARGB.

#include "shell/tray/icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "shell/gobject.hpp"

namespace taverix::shell::tray {

Image fit_within(const Image& image, std::uint32_t side) {
  if (image.width <= side && image.height <= side)
    return Image(image.width, image.height, image.rgba);
  // Keep the shape; never less than one pixel on the short side.
  const double scale = static_cast<double>(side) / std::max(image.width, image.height);
  const auto fit = [&](std::uint32_t length) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(length * scale + 0.5), 1, side);
  };
  const std::uint32_t width = fit(image.width);
  const std::uint32_t height = fit(image.height);

  // The pixels are only read while `image` is alive: no copy.
  const GBytesPtr bytes(g_bytes_new_static(image.rgba.data(), image.rgba.size()));
  const auto source = adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  const auto scaled = adopt(gdk_pixbuf_scale_simple(source.get(), static_cast<int>(width),
                                                    static_cast<int>(height), GDK_INTERP_BILINEAR));
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  if (scaled) {
    const guint8* pixels = gdk_pixbuf_read_pixels(scaled.get());
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled.get()));
    for (std::uint32_t row = 0; row < height; ++row)
      std::memcpy(rgba.data() + std::size_t{row} * width * 4, pixels + row * stride,
                  std::size_t{width} * 4);
  }
  return Image(width, height, std::move(rgba));
}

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
