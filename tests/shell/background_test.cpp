// Work off the main thread: one page's jobs end in call order while other
// pages' run beside them; a job over its processor-time budget is abandoned
// and the page's next job runs; a document's end abandons its jobs.

#include "shell/bridge/background.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

namespace taverix::shell {
namespace {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Spins the processor for `seconds` of its own time (or until cancelled),
// then says how it ended in `log`.
class SpinJob final : public BackgroundJob {
 public:
  SpinJob(std::string name, double seconds, std::vector<std::string>& log)
      : name_(std::move(name)), seconds_(seconds), log_(log) {}
  void run(const std::atomic<bool>& cancelled) noexcept override {
    const double start = thread_cpu_seconds();
    while (thread_cpu_seconds() - start < seconds_ && !cancelled.load()) {
    }
  }
  void finish() noexcept override { log_.push_back(name_ + " done"); }
  void abandon(const std::string& why) noexcept override {
    log_.push_back(name_ + " abandoned: " + why);
  }

 private:
  std::string name_;
  double seconds_;
  std::vector<std::string>& log_;
};

// Runs the main loop until `log` holds `n` entries (at most 30 s).
void run_until(const std::vector<std::string>& log, std::size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log.size() < n && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
}

TEST(Background, OnePageInCallOrderOtherPagesBeside) {
  std::vector<std::string> log;
  Background background;
  background.start("a", std::make_shared<SpinJob>("a1", 0.3, log));
  background.start("a", std::make_shared<SpinJob>("a2", 0.0, log));
  background.start("b", std::make_shared<SpinJob>("b1", 0.0, log));
  EXPECT_EQ(background.jobs(), 3u);
  run_until(log, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"b1 done", "a1 done", "a2 done"}));
  EXPECT_EQ(background.jobs(), 0u);
}

TEST(Background, AJobOverItsBudgetIsAbandonedAndThePageMovesOn) {
  std::vector<std::string> log;
  Background background;
  auto slow = std::make_shared<SpinJob>("slow", 20.0, log);
  slow->cpu_budget_ns = 100'000'000;
  background.start("a", slow);
  background.start("a", std::make_shared<SpinJob>("next", 0.0, log));
  run_until(log, 2);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "slow abandoned: it took over 0.1 s of processor time, far more than its "
                     "size explains",
                     "next done"}));
  // The abandoned job's thread ends (it was told) without finishing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(log.size(), 2u);
}

TEST(Background, ADocumentsEndAbandonsItsJobs) {
  std::vector<std::string> log;
  Background background;
  background.start("a", std::make_shared<SpinJob>("running", 0.5, log));
  background.start("a", std::make_shared<SpinJob>("queued", 0.0, log));
  background.start("b", std::make_shared<SpinJob>("other", 0.0, log));
  background.drop("a", "the document ended");
  EXPECT_EQ(log, (std::vector<std::string>{"running abandoned: the document ended",
                                           "queued abandoned: the document ended"}));
  run_until(log, 3);
  EXPECT_EQ(log.back(), "other done");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
}  // namespace taverix::shell
