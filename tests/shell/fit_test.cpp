// The first size and place of a new window on the screens people have.
#include "shell/windows/fit.hpp"

#include <gtest/gtest.h>

namespace taverix::shell {
// Its own namespace: the unity builds compile this file with the others.
namespace fit_test {
namespace {

constexpr Size wanted{1240, 840};
constexpr Size minimum{940, 620};
constexpr int menubar = 25;

struct Case {
  const char* name;
  ScreenRoom room;
  FirstPlace expected;
};

const Case cases[] = {
    // Fits: the size asked for, centred (the half pixel rounded down, as GTK centres).
    {"full_hd", {{0, 0, 1920, 1080}, {}, menubar}, {{1240, 840}, 340, 107}},
    // The common laptop screen without a window manager: only the height gives way.
    {"laptop_no_frame", {{0, 0, 1366, 768}, {}, menubar}, {{1240, 743}, 63, 0}},
    // A top bar of 32 px and a 38 px titlebar: the frame fills the work area's height.
    {"top_bar_and_titlebar", {{0, 32, 1280, 768}, {0, 0, 38, 0}, menubar}, {{1240, 705}, 20, 32}},
    // Borders on every side count in both dimensions.
    {"narrow_with_borders", {{0, 0, 1024, 768}, {4, 4, 30, 4}, menubar}, {{1016, 709}, 0, 0}},
    // Smaller than the minimum: the minimum wins, at the work area's origin.
    {"below_minimum", {{0, 24, 800, 576}, {1, 1, 20, 1}, menubar}, {{940, 620}, 0, 24}},
    // A dock on the left moves the centre with the work area.
    {"left_dock", {{64, 0, 1302, 768}, {}, menubar}, {{1240, 743}, 95, 0}},
    // No work area known: the size asked for.
    {"unknown_work_area", {{0, 0, 0, 0}, {}, menubar}, {{1240, 840}, 0, 0}},
};

TEST(FitFirstPlace, SizeAndPlaceOnEachScreen) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FirstPlace place = fit_first_place(wanted, minimum, c.room);
    EXPECT_EQ(place.inner.width, c.expected.inner.width);
    EXPECT_EQ(place.inner.height, c.expected.inner.height);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
  }
}

TEST(FitFirstPlace, WithoutMinimumNeverBelowOnePixel) {
  const FirstPlace place = fit_first_place(wanted, std::nullopt, {{0, 0, 10, 10}, {}, menubar});
  EXPECT_EQ(place.inner, (Size{10, 1}));
  EXPECT_EQ(place.x, 0);
  EXPECT_EQ(place.y, 0);
}

TEST(FitFirstPlace, AWantedSizeBelowTheMinimumIsRaisedToIt) {
  const FirstPlace place = fit_first_place({500, 400}, minimum, {{0, 0, 1920, 1080}, {}, 0});
  EXPECT_EQ(place.inner, minimum);
}

}  // namespace
}  // namespace fit_test
}  // namespace taverix::shell
