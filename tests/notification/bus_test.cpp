// The notification module against a real notification server: the
// notify-recorder on the private session bus that ctest starts around this
// program (one bus per suite). "Server" runs with a recorder that answers,
// "Stalled" with none and with one that never answers.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "notification/service.hpp"
#include "notification/worker.hpp"
#include "shell/context.hpp"

extern char** environ;

namespace taverix::notification {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the default main context (the "main thread" of these tests) until
// `done` holds or the deadline passes.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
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

std::filesystem::path fresh_dir() {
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
    std::vector<json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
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

shell::Context app_context() {
  shell::Context context;
  context.identity = {"Taverix", "0.1.0", "com.taverix.desktop", std::nullopt};
  return context;
}

shell::CommandResult notify(Service& service, const json& options) {
  const json args{{"options", options}};
  const shell::Invocation call{"notify", args, "main", "main", {}};
  return service.handle(call);
}

std::unique_ptr<Service> app_service(Service::Activate activate = [](const std::string&) {}) {
  auto service = std::make_unique<Service>(std::move(activate));
  EXPECT_TRUE(service->setup(app_context()).has_value());
  return service;
}

// What every notification of the app carries, whatever the page sent.
void expect_from_the_app(const json& line) {
  EXPECT_EQ(line["app_name"], "Taverix");
  EXPECT_EQ(line["app_icon"], "com.taverix.desktop");
  EXPECT_EQ(line["replaces_id"], 0);
  EXPECT_EQ(line["expire_timeout"], -1);
  EXPECT_EQ(line["actions"], json::array({"default", "Open"}));  // a click, no buttons
  const json& hints = line["hints"];
  EXPECT_EQ(hints["desktop-entry"], "com.taverix.desktop");
  EXPECT_EQ(hints["suppress-sound"], true);
  EXPECT_EQ(hints["urgency"], 1);
  for (const char* absent : {"image-data", "image_data", "image-path", "image_path", "icon_data",
                             "sound-file", "sound-name"})
    EXPECT_FALSE(hints.contains(absent)) << absent;
}

// ---- A server that answers ---------------------------------------------

TEST(Server, EachNotifyIsOneNotificationFromTheApp) {
  struct Row {
    const char* name;
    json options;
    std::string summary;
    std::string body;
  };
  const std::vector<Row> rows{
      {"title and body", {{"title", "Hi"}, {"body", "There"}}, "Hi", "There"},
      {"no title", {{"body", "x"}}, "Taverix", "x"},
      {"null title and body", {{"title", nullptr}, {"body", nullptr}}, "Taverix", ""},
      {"empty title stays empty", {{"title", ""}}, "", ""},
      {"optional fields and unknown ones",
       {{"title", "Hi"},
        {"body", "There"},
        {"silent", true},
        {"tag", "t"},
        {"group", "g"},
        {"id", 7},
        {"inboxLines", json::array({"a"})},
        {"schedule", {{"at", 1}}}},
       "Hi",
       "There"},
      {"text kept as it is",
       {{"title", "Grüße ✓ \"quoted\""}, {"body", "line 1\nline 2\ttab"}},
       "Grüße ✓ \"quoted\"",
       "line 1\nline 2\ttab"},
  };
  Recorder recorder;
  const auto service = app_service();
  std::vector<double> handle_ms, line_ms;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto start = Clock::now();
    const auto result = notify(*service, rows[i].options);
    handle_ms.push_back(ms_since(start));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, nullptr);
    const auto lines = recorder.wait_for(i + 1);
    line_ms.push_back(ms_since(start));
    ASSERT_EQ(lines.size(), i + 1);
    expect_from_the_app(lines[i]);
    EXPECT_EQ(lines[i]["summary"], rows[i].summary);
    EXPECT_EQ(lines[i]["body"], rows[i].body);
  }
  // Each call was exactly one notification: a last one lands right after.
  ASSERT_TRUE(notify(*service, {{"title", "last"}}).has_value());
  const auto lines = recorder.wait_for(rows.size() + 1);
  ASSERT_EQ(lines.size(), rows.size() + 1);
  EXPECT_EQ(lines.back()["summary"], "last");

  std::printf("[ measure  ] handle(): first %.3f ms, then max %.3f ms\n", handle_ms[0],
              *std::max_element(handle_ms.begin() + 1, handle_ms.end()));
  std::printf(
      "[ measure  ] handle() to the server's line: first %.1f ms (worker start-up), "
      "then %.1f..%.1f ms\n",
      line_ms[0], *std::min_element(line_ms.begin() + 1, line_ms.end()),
      *std::max_element(line_ms.begin() + 1, line_ms.end()));
}

TEST(Server, RefusedOptionsShowNothing) {
  Recorder recorder;
  const auto service = app_service();
  for (const json& options : {json{{"body", 5}}, json{{"title", 42}, {"body", "x"}},
                              json{{"title", "x"}, {"silent", "yes"}}, json("just a title")}) {
    SCOPED_TRACE(options.dump());
    const auto result = notify(*service, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("invalid args `options` for command `notify`: "))
        << result.error().message;
  }
  // Notifications arrive in order, so nothing refused came before this one.
  ASSERT_TRUE(notify(*service, {{"title", "marker"}}).has_value());
  const auto lines = recorder.wait_for(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["summary"], "marker");
}

// Page text is plain text: where the server reads markup in bodies, the body
// is escaped; the summary is plain text for every server.
TEST(Server, MarkupIsEscapedOnlyWhereTheServerReadsIt) {
  struct Row {
    const char* caps;
    std::string body;
  };
  const std::vector<Row> rows{
      {"body,body-markup,actions", "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &apos;&quot;"},
      {"body,actions", "<b>Tom & Jerry</b> '\""},
      {"body,body-markup", "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &apos;&quot;"},
  };
  const auto service = app_service();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caps);
    Recorder recorder({"--caps", row.caps});
    ASSERT_TRUE(notify(*service, {{"title", "<i>a</i> & b"}, {"body", "<b>Tom & Jerry</b> '\""}})
                    .has_value());
    const auto lines = recorder.wait_for(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["summary"], "<i>a</i> & b");
    EXPECT_EQ(lines[0]["body"], row.body);
  }
}

TEST(Server, ABurstOfAThousandArrivesWholeAndInOrder) {
  constexpr std::size_t count = 1000;
  Recorder recorder;
  const auto service = app_service();
  double slowest = 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    const auto call = Clock::now();
    ASSERT_TRUE(notify(*service, {{"title", "n" + std::to_string(i)}}).has_value());
    slowest = std::max(slowest, ms_since(call));
  }
  const double posting = ms_since(start);
  auto lines = recorder.wait_for(count, 60s);
  const double arriving = ms_since(start);
  ASSERT_TRUE(notify(*service, {{"title", "marker"}}).has_value());
  lines = recorder.wait_for(count + 1);
  ASSERT_EQ(lines.size(), count + 1);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(lines[i]["summary"], "n" + std::to_string(i));
  EXPECT_LE(Worker::instance().held(), Worker::max_held);
  std::printf(
      "[ measure  ] %zu notify calls: %.1f ms to post (slowest call %.3f ms), "
      "all at the server after %.1f ms\n",
      count, posting, slowest, arriving);
}

TEST(Server, AClickPresentsTheWindowOnTheMainThread) {
  Recorder recorder({"--invoke-default-after-ms", "20"});
  std::atomic<int> clicks = 0;
  std::thread::id clicked_on;
  const auto service = app_service([&](const std::string&) {
    clicked_on = std::this_thread::get_id();
    ++clicks;
  });
  auto& worker = Worker::instance();
  const auto held_before = worker.held();
  ASSERT_TRUE(notify(*service, {{"title", "click me"}}).has_value());
  ASSERT_TRUE(spin_until([&] { return clicks > 0; })) << "the click never arrived";
  EXPECT_EQ(clicked_on, std::this_thread::get_id());
  // The server closes a clicked notification; the worker lets it go then.
  const auto held_after = held_before < Worker::max_held ? held_before : Worker::max_held - 1;
  EXPECT_TRUE(spin_until([&] { return worker.held() == held_after; }))
      << "still holding " << worker.held() << ", expected " << held_after;
  spin_until([] { return false; }, 100ms);
  EXPECT_EQ(clicks, 1);  // one click, one present
}

// The app returns from main right after a page notified: what was queued
// still reaches the server, in order, and the process ends normally.
TEST(Server, LeavingTheProcessDeliversWhatWasQueued) {
  constexpr int count = 200;
  Recorder recorder;
  Child probe({EXIT_PROBE, std::to_string(count)}, false);
  const auto status = probe.wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << "the process did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const auto lines = recorder.lines();  // complete: the process waited for its worker
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(lines[i]["summary"], "exit " + std::to_string(i));
}

// ---- No server, and a server that never answers ------------------------

TEST(Stalled, WithoutAServerCallsReturnAndALaterServerIsFound) {
  auto& worker = Worker::instance();
  const auto service = app_service();
  const auto before = worker.finished();
  double slowest = 0;
  for (int i = 0; i < 20; ++i) {
    const auto call = Clock::now();
    const auto result = notify(*service, {{"title", "nobody listens"}});
    slowest = std::max(slowest, ms_since(call));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, nullptr);
  }
  // The worker does not hang on a missing server...
  ASSERT_TRUE(spin_until([&] { return worker.finished() >= before + 20; }));
  // ...and finds one that starts later.
  Recorder recorder;
  ASSERT_TRUE(notify(*service, {{"title", "found"}}).has_value());
  const auto lines = recorder.wait_for(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["summary"], "found");
  std::printf("[ measure  ] handle() with no server: slowest of 20 calls %.3f ms\n", slowest);
}

TEST(Stalled, ASilentServerDoesNotHoldTheCaller) {
  auto& worker = Worker::instance();
  const auto before = worker.finished();
  auto recorder = std::make_unique<Recorder>(std::vector<std::string>{"--never-answer"});
  const auto service = app_service();
  std::vector<double> handle_ms;
  auto call = [&](const std::string& title) {
    const auto start = Clock::now();
    const auto result = notify(*service, {{"title", title}});
    handle_ms.push_back(ms_since(start));
    ASSERT_TRUE(result.has_value());
  };
  for (int i = 0; i < 5; ++i) call("before " + std::to_string(i));
  // The worker is now waiting in a call the server never answers...
  ASSERT_EQ(recorder->wait_for(1).size(), 1u);
  // ...and the UI thread still gets its answers at once.
  for (int i = 0; i < 5; ++i) call("during " + std::to_string(i));
  EXPECT_EQ(recorder->lines().size(), 1u);  // one call at a time
  // When the server goes away, the stuck call fails and the queue drains.
  recorder.reset();
  EXPECT_TRUE(spin_until([&] { return worker.finished() >= before + 10; }, 30s));
  std::printf("[ measure  ] handle() while the server stalls: slowest of 10 calls %.3f ms\n",
              *std::max_element(handle_ms.begin(), handle_ms.end()));
}

// The app ends while the worker waits in a call the server never answers: the
// process leaves without waiting for the call (up to 25 s) and without a crash.
TEST(Stalled, LeavingTheProcessDoesNotWaitForASilentServer) {
  Recorder recorder({"--never-answer"});
  const auto start = Clock::now();
  Child probe({EXIT_PROBE, "3"}, false);
  const auto status = probe.wait_exit(20s);  // less than one unanswered call takes
  ASSERT_TRUE(status.has_value()) << "the process waited for the silent server";
  const double took = ms_since(start);
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(recorder.wait_for(1).size(), 1u);
  std::printf("[ measure  ] process exit with a stalled server: %.0f ms\n", took);
}

}  // namespace
}  // namespace taverix::notification
