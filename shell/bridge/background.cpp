#include "shell/bridge/background.hpp"

#include <gio/gio.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "shell/gobject.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace {

constexpr guint watch_interval_ms = 100;

std::int64_t nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

}  // namespace

// One job on its way: queued, on a worker thread, or abandoned while its
// thread still runs.
struct Background::Task {
  std::string webview;
  std::shared_ptr<BackgroundJob> job;
  std::atomic<bool> cancelled{false};
  bool started = false;    // main thread only
  bool abandoned = false;  // main thread only

  // While run() is on a worker thread: that thread's processor clock and
  // its reading when run() began. Read by the main thread's watch.
  std::mutex mutex;
  bool on_thread = false;
  clockid_t clock{};
  std::int64_t cpu_at_start = 0;

  // Processor time run() has taken so far; nullopt when it is not running.
  std::optional<std::int64_t> cpu_used() {
    const std::lock_guard lock(mutex);
    if (!on_thread) return std::nullopt;
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return std::nullopt;
    return nanoseconds(now) - cpu_at_start;
  }
};

struct Background::Queues : std::enable_shared_from_this<Background::Queues> {
  // Per web view: the running job first, then the waiting ones.
  std::map<std::string, std::deque<std::shared_ptr<Task>>, std::less<>> pages;
  guint watch = 0;  // the budget check, while any job runs

  ~Queues() {
    if (watch != 0) g_source_remove(watch);
  }

  void start_front(std::string_view webview);
  void ended(const std::shared_ptr<Task>& task) noexcept;
  void abandon(const std::shared_ptr<Task>& task, const std::string& why) noexcept;
  static gboolean check_budgets(gpointer data) noexcept;
};

namespace {

// What a worker thread carries: the task, and where to report its end.
struct Carried {
  std::shared_ptr<Background::Task> task;
  std::weak_ptr<Background::Queues> queues;
};

void run_on_thread(GTask* gtask, gpointer, gpointer data, GCancellable*) noexcept {
  auto& task = *static_cast<Carried*>(data)->task;
  {
    const std::lock_guard lock(task.mutex);
    timespec now{};
    if (pthread_getcpuclockid(pthread_self(), &task.clock) == 0 &&
        clock_gettime(task.clock, &now) == 0) {
      task.cpu_at_start = nanoseconds(now);
      task.on_thread = true;
    }
  }
  if (!task.cancelled.load()) task.job->run(task.cancelled);
  {
    const std::lock_guard lock(task.mutex);
    task.on_thread = false;
  }
  g_task_return_boolean(gtask, TRUE);
}

void on_thread_done(GObject*, GAsyncResult* result, gpointer) noexcept {
  auto& carried = *static_cast<Carried*>(g_task_get_task_data(G_TASK(result)));
  if (const auto queues = carried.queues.lock()) queues->ended(carried.task);
}

}  // namespace

// Starts the page's first job, if it is not running yet.
void Background::Queues::start_front(std::string_view webview) {
  const auto page = pages.find(webview);
  if (page == pages.end()) return;
  if (page->second.empty()) {
    pages.erase(page);
    return;
  }
  const std::shared_ptr<Task>& task = page->second.front();
  if (task->started) return;
  task->started = true;
  const Ref<GTask> gtask = adopt(g_task_new(nullptr, nullptr, on_thread_done, nullptr));
  g_task_set_task_data(gtask.get(), new Carried{task, weak_from_this()},
                       [](gpointer p) noexcept { delete static_cast<Carried*>(p); });
  g_task_run_in_thread(gtask.get(), run_on_thread);
  if (watch == 0) watch = g_timeout_add(watch_interval_ms, check_budgets, this);
}

// A worker thread is done with `task`: its answer goes out, unless it was
// abandoned meanwhile, and the page's next job starts.
void Background::Queues::ended(const std::shared_ptr<Task>& task) noexcept {
  if (task->abandoned) return;
  auto page = pages.find(task->webview);
  if (page != pages.end() && !page->second.empty() && page->second.front() == task)
    page->second.pop_front();
  task->job->finish();
  start_front(task->webview);
}

void Background::Queues::abandon(const std::shared_ptr<Task>& task,
                                 const std::string& why) noexcept {
  if (task->abandoned) return;
  task->abandoned = true;
  task->cancelled.store(true);
  task->job->abandon(why);
}

gboolean Background::Queues::check_budgets(gpointer data) noexcept {
  auto& self = *static_cast<Queues*>(data);
  bool running = false;
  std::vector<std::string> moved_on;
  for (auto& [webview, queue] : self.pages) {
    if (queue.empty() || !queue.front()->started) continue;
    const std::shared_ptr<Task> task = queue.front();
    running = true;
    const auto used = task->cpu_used();
    const std::int64_t budget = task->job->cpu_budget_ns.load();
    if (!used || *used <= budget) continue;
    char text[160];
    std::snprintf(text, sizeof text,
                  "it took over %.1f s of processor time, far more than its size explains",
                  static_cast<double>(budget) / 1e9);
    queue.pop_front();
    self.abandon(task, text);
    moved_on.push_back(webview);
  }
  for (const auto& webview : moved_on) self.start_front(webview);
  if (running || !moved_on.empty()) return G_SOURCE_CONTINUE;
  self.watch = 0;
  return G_SOURCE_REMOVE;
}

Background::Background() : queues_(std::make_shared<Queues>()) {}
Background::~Background() = default;

void Background::start(std::string_view webview, std::shared_ptr<BackgroundJob> job) {
  auto task = std::make_shared<Task>();
  task->webview = std::string(webview);
  task->job = std::move(job);
  auto& queue = queues_->pages[task->webview];
  queue.push_back(std::move(task));
  queues_->start_front(webview);
}

void Background::drop(std::string_view webview, const std::string& why) {
  const auto page = queues_->pages.find(webview);
  if (page == queues_->pages.end()) return;
  const auto queue = std::move(page->second);
  queues_->pages.erase(page);
  for (const auto& task : queue) queues_->abandon(task, why);
}

void end_background_with_documents(WindowsRoom& windows, Background& background) {
  windows.on_window_built([&background](WindowState& window) {
    window.document_end.subscribe([&background, label = window.label](const DocumentEnd&) {
      background.drop(label, "the page's document ended first");
    });
  });
}

std::size_t Background::jobs() const {
  std::size_t n = 0;
  for (const auto& [webview, queue] : queues_->pages) n += queue.size();
  return n;
}

}  // namespace taverix::shell
