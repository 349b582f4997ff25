#include "notification/worker.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "notification/server.hpp"
#include "shell/gobject.hpp"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace taverix::notification {
namespace {

using shell::FreeWith;
using shell::GChars;
using shell::GVariantPtr;

using ContextPtr = std::unique_ptr<GMainContext, FreeWith<g_main_context_unref>>;
using LoopPtr = std::unique_ptr<GMainLoop, FreeWith<g_main_loop_unref>>;
using SourcePtr = std::unique_ptr<GSource, FreeWith<g_source_unref>>;

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";

// How long the process waits at exit for the next queued notification to be
// handed over before it gives the rest up (the server stalls).
constexpr auto exit_stall_limit = std::chrono::seconds(1);

// A burst of notifications (a page can make thousands in one task) leaves
// the allocator holding the memory their messages and calls used, most of it
// in this thread's own arena. Once the queue has stayed empty this long after
// at least `trim_after_jobs`, the worker hands what is free back to the
// system.
constexpr guint trim_delay_ms = 1000;
constexpr std::uint64_t trim_after_jobs = 64;

using Clock = std::chrono::steady_clock;

struct Job {
  std::shared_ptr<const Sender> sender;
  Message message;
  Clock::time_point posted;
  bool put_aside_before = false;  // counted in `done` already
};

// A failure that says no server took the notification: the name has no
// owner, or its owner left the bus without answering.
bool server_gone(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// What the worker hands to the main thread: a click, a notification shown.
struct MainTask {
  std::function<void()> run;
};

// Text the server will accept: D-Bus strings must be valid UTF-8.
GChars valid_text(const std::string& text) {
  return GChars(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
}

// What the worker needs to know of the server: asked once per server, on
// the worker, before its first notification.
struct ServerTraits {
  bool body_markup = false;  // it reads markup in bodies
  ClickRoute click = ClickRoute::default_action;
};

// Calls `method` of the server, which answers with `type`; null on failure.
GVariantPtr ask_server(GDBusConnection* bus, const char* method, const char* type) {
  auto [reply, error] = shell::finish<GVariantPtr>(
      g_dbus_connection_call_sync, bus, server_name, server_path, server_interface, method, nullptr,
      G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr);
  if (!reply)
    g_debug("no answer to the notification server's %s: %s", method,
            error ? error->message : "no reason given");
  return std::move(reply);
}

// What the server says of itself; nullopt when there is no server to ask.
// Asked over the bus directly: libnotify's own queries cannot tell "no
// server" from "no capabilities" and log a warning for the former.
std::optional<ServerTraits> read_server() {
  const auto bus =
      shell::finish<shell::Ref<GDBusConnection>>(g_bus_get_sync, G_BUS_TYPE_SESSION, nullptr).value;
  if (!bus) return std::nullopt;
  const GVariantPtr caps_reply = ask_server(bus.get(), "GetCapabilities", "(as)");
  if (!caps_reply) return std::nullopt;
  ServerTraits traits;
  const GVariantPtr caps(g_variant_get_child_value(caps_reply.get(), 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, caps.get());
  const char* cap = nullptr;
  while (g_variant_iter_next(&iter, "&s", &cap))
    if (g_strcmp0(cap, "body-markup") == 0) traits.body_markup = true;
  // A server that does not say who it is gets the freedesktop route.
  if (const GVariantPtr info = ask_server(bus.get(), "GetServerInformation", "(ssss)")) {
    const char* name = nullptr;
    g_variant_get_child(info.get(), 0, "&s", &name);
    traits.click = click_route(name);
  }
  return traits;
}

// A task goes to the main thread through GLib's main context, whose lock
// ThreadSanitizer does not see (GLib is not built with it); these tell it
// that the hand-over orders the two threads' use of the task.
void handing_over([[maybe_unused]] void* what) noexcept {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(what);
#endif
}
void taking_over([[maybe_unused]] void* what) noexcept {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(what);
#endif
}

gboolean run_main_task(gpointer data) noexcept {
  taking_over(data);
  try {
    static_cast<const MainTask*>(data)->run();
  } catch (...) {
    g_debug("a notification's task on the main thread failed");
  }
  return G_SOURCE_REMOVE;
}

void free_main_task(gpointer data) noexcept {
  taking_over(data);
  delete static_cast<MainTask*>(data);
}

// Runs `run` on the main thread (the default main context), soon.
void on_main_thread(std::function<void()> run) {
  auto task = std::make_unique<MainTask>(MainTask{std::move(run)});
  handing_over(task.get());
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_main_task, task.release(), &free_main_task);
}

// The "default" action: the user clicked the notification. Runs on the
// worker; the window belongs to the main thread, so the present goes there.
void on_default_action(NotifyNotification* notification, char*, gpointer data) noexcept {
  try {
    const auto& sender = *static_cast<const std::shared_ptr<const Sender>*>(data);
    const char* token = notify_notification_get_activation_token(notification);
    on_main_thread([sender, token = std::string(token ? token : "")] {
      if (sender->activate) sender->activate(token);
    });
  } catch (...) {
    g_debug("handling a click failed");
  }
}

void free_sender(gpointer data) noexcept {
  delete static_cast<std::shared_ptr<const Sender>*>(data);
}

}  // namespace

struct Worker::State {
  // Shared with the posting threads, under `mutex`.
  std::mutex mutex;
  std::condition_variable progress;
  std::deque<Job> queue;
  bool wake_pending = false;  // a wake source is attached and will drain the queue
  bool stopping = false;
  bool finished = false;
  std::uint64_t done = 0;

  std::atomic<std::size_t> held_count{0};
  std::atomic<std::size_t> waiting_count{0};
  std::atomic<std::size_t> max_waiting{Worker::max_waiting_for_server};
  std::atomic<std::int64_t> max_wait_ms{
      std::chrono::milliseconds(Worker::max_wait_for_server).count()};

  // Fixed before the thread starts.
  ContextPtr context{g_main_context_new()};
  LoopPtr loop{g_main_loop_new(context.get(), FALSE)};

  // The worker thread's own; nobody else touches them.
  struct Held {
    shell::Ref<NotifyNotification> notification;
    gulong closed_handler;
  };
  std::deque<Held> held;
  std::optional<ServerTraits> server;  // forgotten when the server changes
  std::optional<bool> server_owned;    // whether the name has an owner; nullopt until known
  std::deque<Job> waiting;             // put aside for a server, oldest first

  // Attaches a source that drains the queue on the worker, unless one is
  // already on its way. Call with `mutex` held.
  void wake() {
    if (wake_pending) return;
    wake_pending = true;
    SourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), &State::on_wake, this, nullptr);
    g_source_attach(source.get(), context.get());
  }

  // Shows one queued notification per run, so that the server's signals
  // (clicks, closes) are handled between two notifications of a burst.
  static gboolean on_wake(gpointer data) noexcept {
    auto& s = *static_cast<State*>(data);
    std::optional<Job> job;
    bool more = false;
    {
      std::lock_guard lock(s.mutex);
      if (!s.queue.empty()) {
        job.emplace(std::move(s.queue.front()));
        s.queue.pop_front();
      }
      more = !s.queue.empty();
      if (!more) {
        s.wake_pending = false;
        if (s.stopping) g_main_loop_quit(s.loop.get());
      }
    }
    const bool counted = job && job->put_aside_before;
    if (job) {
      try {
        // Without an owner of the name there is nobody to call.
        if (s.server_owned == false || !s.show(*job)) s.put_aside(std::move(*job));
      } catch (...) {
        g_debug("showing a notification failed");
      }
    }
    if (!counted) {
      std::lock_guard lock(s.mutex);
      ++s.done;
    }
    s.progress.notify_all();
    ++s.since_trim;
    if (!more && s.since_trim >= trim_after_jobs) s.trim_later();
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Worker only.
  std::uint64_t since_trim = 0;  // jobs taken off the queue since the last trim
  bool trim_pending = false;

  void trim_later() {
    if (trim_pending) return;
    trim_pending = true;
    SourcePtr source(g_timeout_source_new(trim_delay_ms));
    g_source_set_callback(source.get(), &State::on_trim, this, nullptr);
    g_source_attach(source.get(), context.get());
  }

  static gboolean on_trim(gpointer data) noexcept {
    auto& s = *static_cast<State*>(data);
    s.trim_pending = false;
    {
      std::lock_guard lock(s.mutex);
      if (!s.queue.empty()) return G_SOURCE_REMOVE;  // the next drain tries again
    }
    s.since_trim = 0;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }

  // False when no server took the notification (see server_gone()).
  bool show(const Job& job) {
    const Sender& sender = *job.sender;
    // The first notification names the application for the whole process.
    static std::once_flag init_once;
    std::call_once(init_once, [&] { notify_init(sender.app_name.c_str()); });
    if (!server) server = read_server();

    // The page's text is plain text; a server that reads markup in the body
    // gets it escaped. The summary is plain text for every server.
    const GChars summary = valid_text(job.message.summary);
    GChars body = valid_text(job.message.body);
    const ServerTraits traits = server.value_or(ServerTraits{});
    if (traits.body_markup) body.reset(g_markup_escape_text(body.get(), -1));

    auto notification = shell::adopt(
        notify_notification_new(summary.get(), body.get(), sender.desktop_entry.c_str()));
    NotifyNotification* n = notification.get();
    notify_notification_set_app_name(n, sender.app_name.c_str());
    notify_notification_set_hint(n, "desktop-entry",
                                 g_variant_new_string(sender.desktop_entry.c_str()));
    notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
    notify_notification_set_urgency(n, NOTIFY_URGENCY_NORMAL);
    notify_notification_set_timeout(n, NOTIFY_EXPIRES_DEFAULT);
    // Where the server opens the sender's window itself, a "default" action
    // would take that away (see ClickRoute).
    if (traits.click == ClickRoute::default_action) {
      auto action_sender = std::make_unique<std::shared_ptr<const Sender>>(job.sender);
      notify_notification_add_action(n, "default", "Open", &on_default_action,
                                     action_sender.release(), &free_sender);
    }
    const gulong closed = shell::connect<void(NotifyNotification*)>(
        n, "closed", [this](NotifyNotification* which) { release(which); });

    shell::GErrorPtr error;
    if (!notify_notification_show(n, shell::error_out(error))) {
      g_debug("the notification server did not take a notification: %s",
              error ? error->message : "no reason given");
      g_signal_handler_disconnect(n, closed);
      return !server_gone(error.get());
    }

    if (sender.shown) on_main_thread([sender = job.sender] { sender->shown(); });
    // Kept so that a click can still reach its action, until the server
    // closes it; past the bound the oldest loses its click.
    held.push_back({std::move(notification), closed});
    if (held.size() > max_held) drop(held.begin());
    held_count.store(held.size());
    return true;
  }

  // Keeps a notification for the next server, within the bounds.
  void put_aside(Job job) {
    job.put_aside_before = true;
    waiting.push_back(std::move(job));
    while (waiting.size() > max_waiting.load()) waiting.pop_front();
    forget_stale();
  }

  // Drops what was posted too long ago to be shown now (oldest first).
  void forget_stale() {
    const auto limit = std::chrono::milliseconds(max_wait_ms.load());
    const auto now = Clock::now();
    while (!waiting.empty() && now - waiting.front().posted > limit) waiting.pop_front();
    waiting_count.store(waiting.size());
  }

  void drop(std::deque<Held>::iterator it) {
    g_signal_handler_disconnect(it->notification.get(), it->closed_handler);
    held.erase(it);
  }

  void release(NotifyNotification* which) {
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->notification.get() == which) {
        drop(it);
        break;
      }
    }
    held_count.store(held.size());
  }

  void release_all() {
    while (!held.empty()) drop(held.begin());
    held_count.store(0);
  }

  // The server left (or changed hands, which reports its leaving first):
  // ask the next one for its capabilities; until one comes, notifications
  // are put aside without a call.
  static void on_server_vanished(GDBusConnection*, const char*, gpointer data) noexcept {
    auto& s = *static_cast<State*>(data);
    s.server.reset();
    s.server_owned = false;
  }

  // A server took the name: what was put aside goes first, in order, ahead
  // of what was posted since.
  static void on_server_appeared(GDBusConnection*, const char*, const char*,
                                 gpointer data) noexcept {
    auto& s = *static_cast<State*>(data);
    s.server.reset();
    s.server_owned = true;
    s.forget_stale();
    if (s.waiting.empty()) return;
    try {
      std::lock_guard lock(s.mutex);
      while (!s.waiting.empty()) {
        s.queue.push_front(std::move(s.waiting.back()));
        s.waiting.pop_back();
      }
      s.wake();
    } catch (...) {
      g_debug("taking back what was put aside failed");
    }
    s.waiting_count.store(s.waiting.size());
  }
};

Worker::Worker() : state_(std::make_shared<State>()), thread_(&Worker::run, state_) {}

Worker& Worker::instance() {
  static Worker worker;
  return worker;
}

void Worker::run(std::shared_ptr<State> state) noexcept {
  State& s = *state;
  // Everything libnotify sets up from here on (its server proxy, the signals
  // that carry clicks and closes) belongs to this thread's context.
  g_main_context_push_thread_default(s.context.get());
  const guint watch =
      g_bus_watch_name(G_BUS_TYPE_SESSION, server_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                       &State::on_server_appeared, &State::on_server_vanished, &s, nullptr);
  g_main_loop_run(s.loop.get());
  g_bus_unwatch_name(watch);
  s.release_all();
  g_main_context_pop_thread_default(s.context.get());
  {
    std::lock_guard lock(s.mutex);
    s.finished = true;
  }
  s.progress.notify_all();
}

void Worker::post(std::shared_ptr<const Sender> sender, Message message) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(Job{std::move(sender), std::move(message), Clock::now()});
  state_->wake();
}

std::size_t Worker::held() const { return state_->held_count.load(); }

std::size_t Worker::waiting_for_server() const { return state_->waiting_count.load(); }

void Worker::limit_waiting_for_server(std::size_t count, std::chrono::milliseconds age) {
  state_->max_waiting.store(count);
  state_->max_wait_ms.store(age.count());
}

std::uint64_t Worker::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

Worker::~Worker() {
  bool joined = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake();
    // Wait while notifications keep being handed over; a server that holds
    // one past the limit makes the process leave without the rest.
    for (;;) {
      const auto before = state_->done;
      const bool moved = state_->progress.wait_for(
          lock, exit_stall_limit, [&] { return state_->finished || state_->done != before; });
      if (!moved || state_->finished) break;
    }
    joined = state_->finished;
  }
  if (joined) {
    thread_.join();
  } else {
    // Stuck in a call to the server. The thread owns its share of the state,
    // so it can finish (or be ended with the process) without us.
    thread_.detach();
  }
}

}  // namespace taverix::notification
