#include "shell/windows/device_answers.hpp"

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace taverix::shell
