// What the user answered when a page asked for a device.

#include "shell/windows/device_answers.hpp"

#include <array>
#include <utility>
#include <vector>

namespace taverix::shell {

std::string describe(Devices devices) {
  static constexpr std::array<std::pair<Device, const char*>, 4> names = {{
      {Device::camera, "camera"},
      {Device::microphone, "microphone"},
      {Device::screen, "screen"},
      {Device::location, "location"},
  }};
  std::vector<const char*> named;
  for (const auto& [device, name] : names)
    if (devices.has(device)) named.push_back(name);
  std::string text;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) text += i + 1 == named.size() ? " and " : ", ";
    text += named[i];
  }
  return text;
}

DeviceAnswers::Decision DeviceAnswers::decide(std::string_view origin, Devices devices) const {
  const auto it = by_origin_.find(origin);
  const Answers answers = it == by_origin_.end() ? Answers{} : it->second;
  // One refused device refuses the whole request: a page that asks for the
  // camera and the microphone gets both or neither.
  if (!(devices & answers.denied).empty()) return {Decision::Kind::deny, {}};
  const Devices open = devices.without(answers.allowed);
  if (open.empty()) return {Decision::Kind::allow, {}};
  return {Decision::Kind::ask, open};
}

void DeviceAnswers::record(std::string_view origin, Devices devices, bool allowed) {
  auto it = by_origin_.find(origin);
  if (it == by_origin_.end()) it = by_origin_.emplace(std::string(origin), Answers{}).first;
  Answers& answers = it->second;
  if (allowed) {
    answers.allowed = answers.allowed | devices;
    answers.denied = answers.denied.without(devices);
  } else {
    answers.denied = answers.denied | devices;
    answers.allowed = answers.allowed.without(devices);
  }
}

Devices DeviceAnswers::allowed(std::string_view origin) const {
  const auto it = by_origin_.find(origin);
  return it == by_origin_.end() ? Devices{} : it->second.allowed;
}

}  // namespace taverix::shell
