#pragma once
// Helpers of the notification tests that run against a real server: child
// processes, the notify-recorder and the main context of the test.
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "notification/service.hpp"
#include "shell/context.hpp"

extern char** environ;

namespace taverix::notification::test_support {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the default main context (the "main thread" of these tests) until
// `done` holds or the deadline passes.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A process of the test, ended with SIGTERM when it goes out of scope.
class Child {
 public:
  Child(const std::vector<std::string>& argv, bool capture_stdout) {
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture_stdout) {
      if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture_stdout) {
      close(fds[1]);
      out_ = fds[0];
    }
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    stop();
    if (out_ >= 0) close(out_);
  }

  // Reads stdout until a line equal to `line`, or false at the deadline.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string seen;
    while (Clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
      if (("\n" + seen).find("\n" + line + "\n") != std::string::npos) return true;
    }
    return false;
  }

  // The wait status once the process has ended, or nullopt at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (running_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        running_ = false;
        status_ = status;
        break;
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(2ms);
    }
    return status_;
  }

  void stop() {
    if (!running_) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    running_ = false;
    status_ = status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool running_ = true;
  int status_ = 0;
};

inline std::filesystem::path fresh_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "taverix-notify-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The notify-recorder, owning the server name until it goes out of scope.
class Recorder {
 public:
  explicit Recorder(std::vector<std::string> options = {})
      : dir_(fresh_dir()), log_(dir_ / "notifications.jsonl"), child_(argv(options), true) {
    if (!child_.wait_for_line("ready", 10s)) throw std::runtime_error("notify-recorder not ready");
    sync_bus();
  }
  ~Recorder() {
    child_.stop();
    std::filesystem::remove_all(dir_);
  }

  std::vector<json> lines() const {
    // Only whole lines: the recorder may be writing the last one right now.
    std::vector<json> out;
    std::ifstream in(log_, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      out.push_back(json::parse(text.substr(start, end - start)));
    return out;
  }

  // All lines once there are at least `count` (fewer at the deadline).
  std::vector<json> wait_for(std::size_t count, std::chrono::milliseconds limit = 15s) const {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      auto seen = lines();
      if (seen.size() >= count || Clock::now() > deadline) return seen;
      std::this_thread::sleep_for(1ms);
    }
  }

  void stop() { child_.stop(); }

  // One round trip on the process's bus connection. Everything the bus told
  // this process before it (the server's name changing hands) has been handed
  // to its subscribers, the notification worker among them, when it returns.
  static void sync_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) throw std::runtime_error(error->message);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    g_object_unref(bus);
  }

 private:
  std::vector<std::string> argv(const std::vector<std::string>& options) const {
    std::vector<std::string> out{NOTIFY_RECORDER, "--log", log_.string()};
    out.insert(out.end(), options.begin(), options.end());
    return out;
  }

  std::filesystem::path dir_;
  std::filesystem::path log_;
  Child child_;
};

inline shell::Context app_context() {
  shell::Context context;
  context.identity = {"Taverix", "0.1.0", "com.taverix.desktop", std::nullopt};
  return context;
}

inline shell::CommandResult notify(Service& service, const json& options) {
  const json args{{"options", options}};
  const shell::Invocation call{"notify", args, "main", "main", {}};
  return service.handle(call);
}

}  // namespace taverix::notification::test_support
