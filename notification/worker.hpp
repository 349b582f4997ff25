#pragma once
// The notification worker: the one thread of the process that talks to the
// desktop's notification server. Showing a notification is a synchronous
// D-Bus call that a busy or silent server can hold for up to 25 s, so the UI
// thread only queues notifications here and never waits. Toolkit-free.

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
  // Notifications the worker has finished with, shown or failed.
  std::uint64_t finished() const;

  // The most notifications kept for a click; the oldest go first.
  static constexpr std::size_t max_held = 256;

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
