#include "shell/windows/retry_schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace taverix::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = RetrySchedule::Clock;

TEST(RetrySchedule, WaitsGrowToTheCap) {
  struct Case {
    unsigned failures;
    Clock::duration wait;
  };
  for (const Case& c :
       {Case{1, seconds(1)}, Case{2, seconds(2)}, Case{3, seconds(4)}, Case{4, seconds(8)},
        Case{5, seconds(16)}, Case{6, seconds(30)}, Case{7, seconds(30)}, Case{1000, seconds(30)},
        // A count far past any run stays at the cap (no overflow).
        Case{~0u, seconds(30)}}) {
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(RetrySchedule::delay_after(c.failures), c.wait);
  }
  // Failures in a row walk the same steps.
  RetrySchedule schedule;
  for (unsigned n = 1; n <= 8; ++n) EXPECT_EQ(schedule.failed(), RetrySchedule::delay_after(n));
}

// What bounds the tries over a window offline: after the first failure, a
// try at 1, 3, 7, 15, 31, 61, 91 ... seconds (each wait counted from the
// failure before it).
TEST(RetrySchedule, TriesOverAMinuteAreBounded) {
  RetrySchedule schedule;
  Clock::duration at = Clock::duration::zero();
  int tries = 0;
  while ((at += schedule.failed()) <= seconds(60)) ++tries;
  EXPECT_EQ(tries, 5);
}

TEST(RetrySchedule, WakingTriesAtOnceButNeverTwiceWithinTheGap) {
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    std::optional<Clock::duration> last_start_ago;
    Clock::duration wait;
  };
  for (const Case& c : {
           Case{"no try yet", std::nullopt, Clock::duration::zero()},
           Case{"a try long ago", seconds(10), Clock::duration::zero()},
           Case{"a try exactly the gap ago", RetrySchedule::min_gap, Clock::duration::zero()},
           Case{"a try just now", Clock::duration::zero(), RetrySchedule::min_gap},
           Case{"a try 300 ms ago", milliseconds(300), milliseconds(700)},
       }) {
    SCOPED_TRACE(c.name);
    RetrySchedule schedule;
    for (int i = 0; i < 6; ++i) schedule.failed();
    const Clock::time_point now = t0 + seconds(100);
    if (c.last_start_ago) schedule.started(now - *c.last_start_ago);
    EXPECT_EQ(schedule.woke(now), c.wait);
    // And the schedule starts again from its first step.
    EXPECT_EQ(schedule.failed(), RetrySchedule::first);
  }
}

TEST(RetrySchedule, ResetStartsAgain) {
  RetrySchedule schedule;
  for (int i = 0; i < 4; ++i) schedule.failed();
  schedule.started(Clock::now());
  schedule.reset();
  EXPECT_EQ(schedule.failures(), 0u);
  EXPECT_EQ(schedule.woke(Clock::now()), Clock::duration::zero());
  EXPECT_EQ(schedule.failed(), seconds(1));
}

}  // namespace
}  // namespace taverix::shell
