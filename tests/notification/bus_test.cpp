// The notification module against a real notification server: the
// notify-recorder on the private session bus that ctest starts around this
// program (one bus per suite). "Server" runs with a recorder that answers,
// "Stalled" with none and with one that never answers, "Restart" with
// servers that leave and come back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "notification/service.hpp"
#include "notification/worker.hpp"
#include "support.hpp"

namespace taverix::notification {
namespace {

using namespace test_support;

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

// A click's route follows the server (notification/server.hpp): GNOME Shell
// opens the sender's window itself when a notification has no "default"
// action, and only then; every other server gets the action and its token.
// The rest of the notification is the same for all.
TEST(Server, TheDefaultActionIsLeftOutOnlyWhereTheShellOpensTheWindow) {
  struct Row {
    const char* server_name;
    json actions;
  };
  const std::vector<Row> rows{
      {"gnome-shell", json::array()},
      {"dunst", json::array({"default", "Open"})},
      {"Plasma", json::array({"default", "Open"})},
      {"", json::array({"default", "Open"})},
      // one that only sounds like it
      {"gnome-shell-extension", json::array({"default", "Open"})},
  };
  const auto service = app_service();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.server_name);
    Recorder recorder({"--server-name", row.server_name});
    ASSERT_TRUE(notify(*service, {{"title", "Hi"}, {"body", "There"}}).has_value());
    const auto lines = recorder.wait_for(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["actions"], row.actions);
    EXPECT_EQ(lines[0]["summary"], "Hi");
    EXPECT_EQ(lines[0]["body"], "There");
    EXPECT_EQ(lines[0]["app_name"], "Taverix");
    EXPECT_EQ(lines[0]["app_icon"], "com.taverix.desktop");
    EXPECT_EQ(lines[0]["hints"]["desktop-entry"], "com.taverix.desktop");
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

// What asks for attention: once per notification the server took, on the
// main thread.
TEST(Server, AShownNotificationIsToldOnTheMainThread) {
  Recorder recorder;
  std::atomic<int> shown = 0;
  std::thread::id shown_on;
  auto service = std::make_unique<Service>([](const std::string&) {}, Service::Post{},
                                           [&] {
                                             shown_on = std::this_thread::get_id();
                                             ++shown;
                                           });
  ASSERT_TRUE(service->setup(app_context()).has_value());
  ASSERT_TRUE(notify(*service, {{"title", "one"}}).has_value());
  ASSERT_TRUE(notify(*service, {{"title", "two"}}).has_value());
  ASSERT_TRUE(spin_until([&] { return shown == 2; })) << "told " << shown << " times";
  EXPECT_EQ(shown_on, std::this_thread::get_id());
  EXPECT_FALSE(notify(*service, {{"body", 5}}).has_value());  // refused: nothing shown
  spin_until([] { return false; }, 100ms);
  EXPECT_EQ(shown, 2);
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

TEST(Stalled, WithoutAServerCallsReturnAndALaterServerGetsTheirNotifications) {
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
  EXPECT_EQ(worker.waiting_for_server(), 20u);
  // ...and a server that starts later shows what was put aside, then the rest.
  Recorder recorder;
  ASSERT_TRUE(notify(*service, {{"title", "found"}}).has_value());
  const auto lines = recorder.wait_for(21);
  ASSERT_EQ(lines.size(), 21u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[i]["summary"], "nobody listens");
  EXPECT_EQ(lines[20]["summary"], "found");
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
  // The probe's first call is the one left unanswered. (This process may
  // send the recorder what it put aside in the tests before.)
  const auto lines = recorder.wait_for(1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const json& line) { return line["summary"] == "exit 0"; }),
            1);
  for (const auto& line : lines) EXPECT_NE(line["summary"], "exit 1");
  std::printf("[ measure  ] process exit with a stalled server: %.0f ms\n", took);
}

// ---- A server that goes away and a new one that takes the name ----------

// The summaries of `lines`, to compare with an expected sequence at once.
std::vector<std::string> summaries(const std::vector<json>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line["summary"]);
  return out;
}

std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Waits until the worker has seen the new server and taken back what it put
// aside: what is posted from now on comes after it.
void wait_until_taken_back() {
  ASSERT_TRUE(spin_until([] { return Worker::instance().waiting_for_server() == 0; }, 30s));
}

// Posts `titles` with no server on the bus and waits until the worker has
// taken every one off its queue.
void post_without_server(Service& service, const std::vector<std::string>& titles) {
  auto& worker = Worker::instance();
  const auto before = worker.finished();
  for (const auto& title : titles) ASSERT_TRUE(notify(service, {{"title", title}}).has_value());
  ASSERT_TRUE(spin_until([&] { return worker.finished() >= before + titles.size(); }, 60s));
}

TEST(Restart, WhatWasPostedWithoutAServerReachesTheNextOneInOrder) {
  auto& worker = Worker::instance();
  const auto service = app_service();
  auto first = std::make_unique<Recorder>();
  for (const auto& title : numbered("a", 0, 3))
    ASSERT_TRUE(notify(*service, {{"title", title}}).has_value());
  EXPECT_EQ(summaries(first->wait_for(3)), numbered("a", 0, 3));
  first.reset();
  Recorder::sync_bus();

  post_without_server(*service, numbered("b", 0, 50));
  EXPECT_EQ(worker.waiting_for_server(), 50u);

  Recorder second;
  wait_until_taken_back();
  for (const auto& title : numbered("c", 0, 10))
    ASSERT_TRUE(notify(*service, {{"title", title}}).has_value());
  const auto lines = second.wait_for(60, 30s);
  EXPECT_EQ(summaries(lines), numbered("b", 0, 50) + numbered("c", 0, 10));
  EXPECT_EQ(worker.waiting_for_server(), 0u);
  // Nothing is shown twice: a last one lands right after.
  ASSERT_TRUE(notify(*service, {{"title", "marker"}}).has_value());
  EXPECT_EQ(summaries(second.wait_for(61)),
            numbered("b", 0, 50) + numbered("c", 0, 10) + std::vector<std::string>{"marker"});
}

// Past the count bound the oldest go; past the age bound all of them.
TEST(Restart, WhatIsPutAsideIsBoundedInCountAndAge) {
  struct Row {
    const char* name;
    std::size_t count;
    std::chrono::milliseconds age;
    int posted;
    std::chrono::milliseconds pause;  // between the last post and the new server
    std::vector<std::string> shown;
  };
  const std::vector<Row> rows{
      {"count: the newest are kept", Worker::max_waiting_for_server, 30s, 150, 0ms,
       numbered("n", 50, 150)},
      {"a lower count", 5, 30s, 8, 0ms, numbered("n", 3, 8)},
      {"age: too old to show", 100, 300ms, 10, 1500ms, {}},
  };
  auto& worker = Worker::instance();
  const auto service = app_service();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    worker.limit_waiting_for_server(row.count, row.age);
    post_without_server(*service, numbered("n", 0, row.posted));
    EXPECT_LE(worker.waiting_for_server(), row.count);
    spin_until([] { return false; }, row.pause);

    Recorder recorder;
    wait_until_taken_back();
    ASSERT_TRUE(notify(*service, {{"title", "marker"}}).has_value());
    const auto lines = recorder.wait_for(row.shown.size() + 1, 30s);
    EXPECT_EQ(summaries(lines), row.shown + std::vector<std::string>{"marker"});
    EXPECT_EQ(worker.waiting_for_server(), 0u);
  }
  worker.limit_waiting_for_server(Worker::max_waiting_for_server, Worker::max_wait_for_server);
}

// The server is stopped in the middle of a burst and a new one takes the
// name: between them every notification is shown once, in order (no more
// than the bound are ever put aside here).
TEST(Restart, AServerReplacedInABurstLosesNothing) {
  constexpr int count = static_cast<int>(Worker::max_waiting_for_server);
  const auto service = app_service();
  auto first = std::make_unique<Recorder>();
  for (int i = 0; i < count / 2; ++i)
    ASSERT_TRUE(notify(*service, {{"title", "n" + std::to_string(i)}}).has_value());
  first->wait_for(5);
  first->stop();  // as a server restarting: SIGTERM, mid-burst
  const auto before = first->lines();
  for (int i = count / 2; i < count; ++i)
    ASSERT_TRUE(notify(*service, {{"title", "n" + std::to_string(i)}}).has_value());
  Recorder second;
  const auto after = second.wait_for(count - before.size(), 60s);
  EXPECT_EQ(summaries(before) + summaries(after), numbered("n", 0, count))
      << before.size() << " shown by the first server, " << after.size() << " by the second";
}

}  // namespace
}  // namespace taverix::notification
