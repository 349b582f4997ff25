// The application's own table (the fallback page), the page shown when the
// service cannot be reached and the window icon, all produced by the build
// steps in CMakeLists.txt and compiled in.
#include <array>

#include "fallback_page_brotli.embed.hpp"
#include "offline_page_brotli.embed.hpp"
#include "resources/builtin_content.hpp"
#include "window_icon_2x_rgba.embed.hpp"
#include "window_icon_rgba.embed.hpp"

namespace taverix::resources {

BuiltinContent app_content() {
  static const std::array<ContentEntry, 1> table{{
      {"/index.html", embedded::fallback_page_brotli},
  }};
  return BuiltinContent(table);
}

BuiltinContent offline_content() {
  static const std::array<ContentEntry, 1> table{{
      {offline_page_path, embedded::offline_page_brotli},
  }};
  return BuiltinContent(table);
}

namespace {

Icon icon_of(std::string_view pixels, std::uint32_t side) {
  return Icon{
      .rgba = {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size()},
      .width = side,
      .height = side,
  };
}

}  // namespace

Icon app_icon() { return icon_of(embedded::window_icon_rgba, TAVERIX_WINDOW_ICON_SIZE); }

Icon app_icon_2x() { return icon_of(embedded::window_icon_2x_rgba, 2 * TAVERIX_WINDOW_ICON_SIZE); }

}  // namespace taverix::resources
