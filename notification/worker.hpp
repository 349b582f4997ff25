#pragma once
// The notification worker: the one thread of the process that talks to the
// desktop's notification server. Showing a notification is a synchronous
// D-Bus call that a busy or silent server can hold for up to 25 s, so the UI
// thread only queues notifications here and never waits. Toolkit-free.
//
// The pages' notifications only: the downloads' closing notifications have a
// sender of their own (shell/downloads/notifier.hpp), whose click shows the
// downloaded file and so needs the "default" action on every server, where
// a click here presents the main window, by the server's own activation on
// GNOME Shell (ClickRoute).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "notification/options.hpp"

namespace taverix::notification {

// Who sends a notification; fixed when the service is set up.
struct Sender {
  std::string app_name;       // shown by the server as the sending application
  std::string desktop_entry;  // the application identifier; also the icon name
  // Runs on the main thread when the user clicks one of the sender's
  // notifications, with the activation token the server sent (or "").
  std::function<void(const std::string& token)> activate;
  // Runs on the main thread when the server has taken one of the sender's
  // notifications (it is shown).
  std::function<void()> shown;
};

class Worker {
 public:
  // The process's worker, started on first use. libnotify keeps its state
  // (application name, server connection, the context its signals arrive on)
  // per process, so there is exactly one. At process exit it shows what is
  // still queued while the server keeps answering, and abandons the rest
  // once the server stalls.
  static Worker& instance();

  // Queues one notification, in order; never waits for the server.
  void post(std::shared_ptr<const Sender> sender, Message message);

  // Notifications kept alive for a click until the server closes them.
  std::size_t held() const;
  // Notifications the worker has taken off its queue: shown, failed, or put
  // aside for a server (below). One that is put aside and shown later counts
  // once.
  std::uint64_t finished() const;
  // Notifications put aside while no server owns the name.
  std::size_t waiting_for_server() const;

  // The most notifications kept for a click; the oldest go first.
  static constexpr std::size_t max_held = 256;

  // While no notification server owns its bus name (the desktop's server
  // restarting, say), notifications are put aside instead of being lost, and
  // shown in the order they were posted as soon as a server takes the name.
  // A notification is put aside when the name has no owner, or when the
  // server left without answering its Notify call. At most
  // `max_waiting_for_server` are kept: past that the oldest is dropped, so a
  // server that comes back shows the latest ones. One posted more than
  // `max_wait_for_server` before the server came back is dropped, not shown
  // late. Whatever is still put aside when the process ends is dropped.
  static constexpr std::size_t max_waiting_for_server = 100;
  static constexpr std::chrono::seconds max_wait_for_server{30};

  // Changes both bounds above for the rest of the process; for tests, which
  // cannot wait half a minute.
  void limit_waiting_for_server(std::size_t count, std::chrono::milliseconds age);

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

 private:
  Worker();

  struct State;
  static void run(std::shared_ptr<State> state) noexcept;

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace taverix::notification
