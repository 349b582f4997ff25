#pragma once
// When a page the service could not be reached for is tried again: soon at
// first, then less often, never more than `cap` apart; at once when the
// network comes back or the machine wakes, but never two tries within
// `min_gap` of each other, so a flapping network cannot set off a storm.
// Toolkit-free.

#include <algorithm>
#include <chrono>
#include <optional>

namespace taverix::shell {

class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration first = std::chrono::seconds(1);
  static constexpr Clock::duration cap = std::chrono::seconds(30);
  static constexpr Clock::duration min_gap = std::chrono::seconds(1);

  // The wait after the `failures`-th failed try in a row (1-based) before
  // the next: 1, 2, 4, 8, 16, then 30 seconds from there on.
  static constexpr Clock::duration delay_after(unsigned failures) {
    Clock::duration wait = first;
    for (unsigned i = 1; i < failures && wait < cap; ++i) wait *= 2;
    return std::min(wait, cap);
  }

  // A load failed (the first one or a try): the wait before the next try.
  Clock::duration failed() { return delay_after(++failures_); }

  // A try starts at `now`.
  void started(Clock::time_point now) { last_start_ = now; }

  // The network came back or the machine woke at `now`: the wait before a
  // try (none unless one started less than `min_gap` ago). The schedule
  // starts again from its first step, as a new network may well work.
  Clock::duration woke(Clock::time_point now) {
    failures_ = 0;
    if (!last_start_) return Clock::duration::zero();
    const Clock::duration since = now - *last_start_;
    return since >= min_gap ? Clock::duration::zero() : min_gap - since;
  }

  // A load succeeded: the next failure starts from the first step.
  void reset() {
    failures_ = 0;
    last_start_.reset();
  }

  unsigned failures() const { return failures_; }

 private:
  unsigned failures_ = 0;
  std::optional<Clock::time_point> last_start_;
};

}  // namespace taverix::shell
