#pragma once
// Work that a command does off the main thread: decoding an image, reading a
// file, encoding a large reply. The UI thread never waits on a page's work;
// a job runs on GLib's worker threads and hands its result back on the main
// loop. GTK layer only.
//
// One job of a page (web view) runs at a time, in the order its calls came,
// so its answers come back in call order too; other pages' jobs run beside
// it. A job that uses far more processor time than its size explains (its
// budget) is abandoned: its call is answered with an error at once, and the
// page's next job starts. The thread itself cannot be stopped: it is told
// (`cancelled`) and its result is thrown away when it ends. When a page's
// document ends, its jobs are abandoned the same way.

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace taverix::shell {

class WindowsRoom;

class BackgroundJob {
 public:
  virtual ~BackgroundJob() = default;

  // On a worker thread. Long work looks at `cancelled` between its steps.
  virtual void run(const std::atomic<bool>& cancelled) noexcept = 0;
  // On the main thread, after run(), in the page's order.
  virtual void finish() noexcept = 0;
  // On the main thread, instead of finish(): `why` says what happened, as
  // the end of a sentence ("it took over 3.1 s of processor time, ...").
  virtual void abandon(const std::string& why) noexcept = 0;

  // Processor time run() may take, in nanoseconds; run() may raise it once
  // it knows the size of its work.
  std::atomic<std::int64_t> cpu_budget_ns{1'000'000'000};
};

class Background {
 public:
  Background();
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Queues `job` behind the page's earlier jobs.
  void start(std::string_view webview, std::shared_ptr<BackgroundJob> job);

  // The page's document ended: its jobs are abandoned with `why`.
  void drop(std::string_view webview, const std::string& why);

  // Jobs queued or running, all pages.
  std::size_t jobs() const;

  struct Task;
  struct Queues;

 private:
  std::shared_ptr<Queues> queues_;
};

// When a document of a window built from now on ends, its jobs are abandoned.
void end_background_with_documents(WindowsRoom& windows, Background& background);

}  // namespace taverix::shell
