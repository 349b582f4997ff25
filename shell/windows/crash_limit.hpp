#pragma once
// How often a crashed web process is loaded again by itself: not after the
// third crash within a minute. Toolkit-free.

#include <chrono>
#include <cstddef>
#include <deque>

namespace taverix::shell {

class CrashLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t max_crashes = 3;
  static constexpr Clock::duration window = std::chrono::seconds(60);

  // Notes a crash at `now`; true while the page may be loaded again at once,
  // false once this is the third crash within the window.
  bool may_reload_after_crash(Clock::time_point now) {
    while (!crashes_.empty() && now - crashes_.front() >= window) crashes_.pop_front();
    crashes_.push_back(now);
    return crashes_.size() < max_crashes;
  }

 private:
  std::deque<Clock::time_point> crashes_;
};

}  // namespace taverix::shell
