// What the user answered when a page asked for a device.

#include "shell/windows/device_answers.hpp"

#include <array>
#include <utility>
#include <vector>

namespace taverix::shell {

// Names follow the order of this table, however the set was built: location | camera | microphone
// reads "camera, microphone and location". An empty set gives an empty string.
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
    // The last name takes " and ", the ones between take a comma: with two names, i = 1 gives 1 +
    // 1 == 2, so no comma appears.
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
  // Past the refusal check, whatever is not allowed has no answer yet, so only that is asked: with
  // the camera allowed, a request for camera and microphone (bits 3) leaves the microphone (3 & ~1
  // = 2).
  const Devices open = devices.without(answers.allowed);
  if (open.empty()) return {Decision::Kind::allow, {}};
  return {Decision::Kind::ask, open};
}

void DeviceAnswers::record(std::string_view origin, Devices devices, bool allowed) {
  auto it = by_origin_.find(origin);
  // A key string is built only for an origin's first answer; lookups compare the string_view
  // directly through std::less<>.
  if (it == by_origin_.end()) it = by_origin_.emplace(std::string(origin), Answers{}).first;
  Answers& answers = it->second;
  if (allowed) {
    answers.allowed = answers.allowed | devices;
    // Taking the devices out of the opposite set keeps the two sets disjoint, so the latest answer
    // wins; answers for other devices stay.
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

DeviceAnswers::Decision decide_request(RequestKind kind, Devices devices,
                                       const std::optional<std::string>& origin,
                                       const DeviceAnswers& answers) {
  using Kind = DeviceAnswers::Decision::Kind;
  if (!origin) return {Kind::deny, {}};
  switch (kind) {
    case RequestKind::devices:
      // decide() finds nothing open in an empty set and would allow it, so it is refused first.
      if (devices.empty()) return {Kind::deny, {}};
      return answers.decide(*origin, devices);
    case RequestKind::device_info: {
      // To a page the user already let use a camera or a microphone.
      const Devices allowed = answers.allowed(*origin);
      // Either device is enough, and the result is never `ask`: with no answer yet, or only the
      // screen allowed, this denies.
      return {
          allowed.has(Device::camera) || allowed.has(Device::microphone) ? Kind::allow : Kind::deny,
          {}};
    }
    case RequestKind::other:
      return {Kind::deny, {}};
  }
  return {Kind::deny, {}};
}

std::optional<NamedPermission> permission_named(std::string_view name) {
  if (name == "camera") return NamedPermission{RequestKind::devices, Device::camera};
  if (name == "microphone") return NamedPermission{RequestKind::devices, Device::microphone};
  if (name == "geolocation") return NamedPermission{RequestKind::devices, Device::location};
  if (name == "display-capture") return NamedPermission{RequestKind::devices, Device::screen};
  if (name == "notifications") return std::nullopt;
  // Names match exactly, so "Camera" ends here too, and decide_request() denies it.
  return NamedPermission{RequestKind::other, {}};
}

PermissionState permission_state(DeviceAnswers::Decision::Kind kind) {
  switch (kind) {
    case DeviceAnswers::Decision::Kind::allow:
      return PermissionState::granted;
    case DeviceAnswers::Decision::Kind::ask:
      return PermissionState::prompt;
    case DeviceAnswers::Decision::Kind::deny:
      return PermissionState::denied;
  }
  return PermissionState::denied;
}

}  // namespace taverix::shell
