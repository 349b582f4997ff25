#include "shell/windows/device_answers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/windows/crash_limit.hpp"

namespace taverix::shell {
namespace {

using Kind = DeviceAnswers::Decision::Kind;
constexpr Devices camera = Device::camera;
constexpr Devices microphone = Device::microphone;
constexpr Devices both = camera | microphone;

TEST(DeviceAnswers, AsksOnlyWhatIsNotAnsweredAndKeepsAnswersPerOriginAndDevice) {
  DeviceAnswers answers;
  const char* site = "https://taverix.com";
  auto decision = answers.decide(site, both);
  EXPECT_EQ(decision.kind, Kind::ask);
  EXPECT_EQ(decision.to_ask, both);

  answers.record(site, camera, true);
  decision = answers.decide(site, both);
  EXPECT_EQ(decision.kind, Kind::ask);
  EXPECT_EQ(decision.to_ask, microphone);  // the camera is not asked again
  EXPECT_EQ(answers.decide(site, camera).kind, Kind::allow);

  // Another origin, even a subdomain, starts with nothing answered.
  EXPECT_EQ(answers.decide("https://eu.taverix.com", camera).kind, Kind::ask);

  // A denial is kept too, and refuses any request that includes the device.
  answers.record(site, microphone, false);
  EXPECT_EQ(answers.decide(site, microphone).kind, Kind::deny);
  EXPECT_EQ(answers.decide(site, both).kind, Kind::deny);
  EXPECT_EQ(answers.decide(site, camera).kind, Kind::allow);
  EXPECT_EQ(answers.allowed(site), camera);
  EXPECT_TRUE(answers.allowed("https://eu.taverix.com").empty());
}

TEST(DeviceAnswers, DescribesTheDevicesAsTheQuestionNamesThem) {
  struct Row {
    Devices devices;
    const char* text;
  } rows[] = {
      {camera, "camera"},
      {both, "camera and microphone"},
      {Device::screen, "screen"},
      {Devices(Device::location) | Device::screen | Device::microphone,
       "microphone, screen and location"},
      {{}, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(describe(row.devices), row.text);
}

TEST(CrashLimit, StopsReloadingAtTheThirdCrashWithinAMinute) {
  using namespace std::chrono_literals;
  CrashLimit limit;
  const auto t0 = CrashLimit::Clock::time_point{} + 1h;
  EXPECT_TRUE(limit.may_reload_after_crash(t0));
  EXPECT_TRUE(limit.may_reload_after_crash(t0 + 10s));
  EXPECT_FALSE(limit.may_reload_after_crash(t0 + 59s));
  // A crash after the user reloads by hand, still within the minute: no loop.
  EXPECT_FALSE(limit.may_reload_after_crash(t0 + 65s));

  CrashLimit spread;
  EXPECT_TRUE(spread.may_reload_after_crash(t0));
  EXPECT_TRUE(spread.may_reload_after_crash(t0 + 30s));
  EXPECT_TRUE(spread.may_reload_after_crash(t0 + 60s));  // the first one has aged out
  EXPECT_TRUE(spread.may_reload_after_crash(t0 + 120s));
}

// A request and a query of a permission's state are answered from one
// decision: the state a query reports is what a request would get.
TEST(DecideRequest, QueryStatesFollowTheRequestDecision) {
  const std::string site = "https://taverix.com";
  DeviceAnswers answers;
  answers.record(site, camera, true);
  answers.record(site, Device::location, false);
  struct Case {
    const char* label;
    const char* name;
    std::optional<std::string> origin;
    PermissionState state;
  };
  const std::vector<Case> cases = {
      {"allowed camera", "camera", site, PermissionState::granted},
      {"denied location", "geolocation", site, PermissionState::denied},
      {"unanswered microphone", "microphone", site, PermissionState::prompt},
      {"unanswered screen", "display-capture", site, PermissionState::prompt},
      {"camera of a page the grant does not admit", "camera", std::nullopt,
       PermissionState::denied},
      {"microphone of another origin", "microphone", "https://foreign.example",
       PermissionState::prompt},
      {"camera answered for another origin only", "camera", "https://a.taverix.com",
       PermissionState::prompt},
      {"a kind the app refuses", "screen-wake-lock", site, PermissionState::denied},
      {"a kind nobody knows", "no-such-thing", site, PermissionState::denied},
      {"an empty name", "", site, PermissionState::denied},
  };
  for (const Case& c : cases) {
    const auto permission = permission_named(c.name);
    ASSERT_TRUE(permission.has_value()) << c.label;
    EXPECT_EQ(permission_state(
                  decide_request(permission->kind, permission->devices, c.origin, answers).kind),
              c.state)
        << c.label;
  }
  // Notifications are the bridge's, not a request kind of the engine's.
  EXPECT_FALSE(permission_named("notifications").has_value());
}

TEST(DecideRequest, DeviceInfoOnlyOnceACameraOrMicrophoneIsAllowed) {
  const std::string site = "https://taverix.com";
  DeviceAnswers answers;
  const auto info = [&](const std::optional<std::string>& origin) {
    return decide_request(RequestKind::device_info, {}, origin, answers).kind;
  };
  EXPECT_EQ(info(site), Kind::deny);
  answers.record(site, Device::location, true);
  EXPECT_EQ(info(site), Kind::deny);
  answers.record(site, microphone, true);
  EXPECT_EQ(info(site), Kind::allow);
  EXPECT_EQ(info(std::nullopt), Kind::deny);
  EXPECT_EQ(info("https://foreign.example"), Kind::deny);
  EXPECT_EQ(decide_request(RequestKind::other, camera, site, answers).kind, Kind::deny);
  EXPECT_EQ(decide_request(RequestKind::devices, {}, site, answers).kind, Kind::deny);
}

}  // namespace
}  // namespace taverix::shell
