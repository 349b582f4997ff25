// The application's own table: the fallback page and the window icon, both
// produced by the build steps in CMakeLists.txt and compiled in.
#include <array>

#include "fallback_page_brotli.embed.hpp"
#include "resources/builtin_content.hpp"
#include "window_icon_rgba.embed.hpp"

namespace taverix::resources {

BuiltinContent app_content() {
  static const std::array<ContentEntry, 1> table{{
      {"/index.html", embedded::fallback_page_brotli},
  }};
  return BuiltinContent(table);
}

Icon app_icon() {
  const std::string_view pixels = embedded::window_icon_rgba;
  return Icon{
      .rgba = {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size()},
      .width = TAVERIX_WINDOW_ICON_SIZE,
      .height = TAVERIX_WINDOW_ICON_SIZE,
  };
}

}  // namespace taverix::resources
