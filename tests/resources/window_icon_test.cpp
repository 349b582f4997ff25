#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "resources/builtin_content.hpp"

namespace taverix::resources {
namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(const Icon& icon, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * icon.width + x) * 4;
  return {icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
}

std::string describe(const Rgba& p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) +
         ", " + std::to_string(p.a) + ")";
}

constexpr Rgba kRed{213, 30, 34, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

TEST(WindowIcon, Format) {
  const Icon icon = app_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
}

// The same artwork at twice the size: each of these points of the small icon
// is the same colour at twice its coordinates.
TEST(WindowIcon, TwiceTheSize) {
  const Icon small = app_icon();
  const Icon large = app_icon_2x();
  ASSERT_EQ(large.width, 64u);
  ASSERT_EQ(large.height, 64u);
  ASSERT_EQ(large.rgba.size(), 16384u);
  for (const auto& [x, y] : std::initializer_list<std::array<std::uint32_t, 2>>{
           {0, 0}, {2, 16}, {29, 16}, {16, 29}, {10, 18}, {10, 11}, {15, 19}}) {
    EXPECT_EQ(describe(pixel(large, 2 * x, 2 * y)), describe(pixel(small, x, y))) << x << "," << y;
  }
}

// Rows from the top, RGBA order, straight (not premultiplied) alpha.
TEST(WindowIcon, Artwork) {
  const Icon icon = app_icon();
  ASSERT_EQ(icon.rgba.size(), 4096u);

  struct Case {
    std::string_view what;
    std::uint32_t x, y;
    Rgba expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"top-left corner", 0, 0, {0, 0, 0, 0}},
           {"top-right corner", 31, 0, {0, 0, 0, 0}},
           {"bottom-left corner", 0, 31, {0, 0, 0, 0}},
           {"bottom-right corner", 31, 31, {0, 0, 0, 0}},
           {"inside the left edge", 2, 16, kRed},
           {"inside the right edge", 29, 16, kRed},
           {"inside the bottom edge", 16, 29, kRed},  // tells rows from the top apart
           {"below the bar, beside the stem", 10, 18, kRed},
           {"on the bar", 10, 11, kWhite},
           {"on the stem", 15, 19, kWhite},
           {"on the stem", 16, 19, kWhite},
       }) {
    const Rgba p = pixel(icon, c.x, c.y);
    EXPECT_EQ(describe(p), describe(c.expected)) << c.what << " at " << c.x << "," << c.y;
  }
}

// The rounded corners are anti-aliased, and their partly covered pixels keep
// the full red once alpha is taken out (they are not premultiplied).
TEST(WindowIcon, CornersAreAntiAliasedStraightRed) {
  const Icon icon = app_icon();
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const std::array<std::array<std::uint32_t, 2>, 4> corners{{{0, 0}, {24, 0}, {0, 24}, {24, 24}}};
  for (const auto& [x0, y0] : corners) {
    SCOPED_TRACE("corner block at " + std::to_string(x0) + "," + std::to_string(y0));
    int partial = 0;
    for (std::uint32_t y = y0; y < y0 + 8; ++y) {
      for (std::uint32_t x = x0; x < x0 + 8; ++x) {
        const Rgba p = pixel(icon, x, y);
        if (p.a == 0 || p.a == 255) continue;
        ++partial;
        if (p.a >= 64) {
          EXPECT_LE(std::abs(p.r - kRed.r), 3) << x << "," << y << " " << describe(p);
          EXPECT_LE(std::abs(p.g - kRed.g), 3) << x << "," << y << " " << describe(p);
          EXPECT_LE(std::abs(p.b - kRed.b), 3) << x << "," << y << " " << describe(p);
        }
      }
    }
    EXPECT_GE(partial, 4);
  }
}

}  // namespace
}  // namespace taverix::resources
