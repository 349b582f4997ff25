#pragma once
// What the user answered when a page asked for a device (camera, microphone,
// screen, location), per origin and kind of device, kept for the life of the
// process, and the one decision both a page's request and its query of a
// permission's state are answered from. Toolkit-free.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace taverix::shell {

enum class Device : std::uint8_t {
  camera = 1 << 0,
  microphone = 1 << 1,
  screen = 1 << 2,
  location = 1 << 3,
};

// A set of kinds of device, as one request names them.
class Devices {
 public:
  constexpr Devices() = default;
  constexpr Devices(Device d) : bits_(static_cast<std::uint8_t>(d)) {}  // NOLINT: a set of one

  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool has(Device d) const { return (bits_ & static_cast<std::uint8_t>(d)) != 0; }
  constexpr Devices operator|(Devices other) const { return from_bits(bits_ | other.bits_); }
  constexpr Devices operator&(Devices other) const { return from_bits(bits_ & other.bits_); }
  constexpr Devices without(Devices other) const { return from_bits(bits_ & ~other.bits_); }
  constexpr bool operator==(const Devices&) const = default;

 private:
  static constexpr Devices from_bits(unsigned bits) {
    Devices d;
    d.bits_ = static_cast<std::uint8_t>(bits);
    return d;
  }
  std::uint8_t bits_ = 0;
};

// "camera", "microphone", "camera and microphone", "screen, microphone and
// location": the devices named as the question to the user names them.
std::string describe(Devices devices);

// The answers given so far.
class DeviceAnswers {
 public:
  // What to do with a request from `origin` for `devices`.
  struct Decision {
    enum class Kind { allow, deny, ask } kind;
    Devices to_ask;  // for `ask`: the devices not answered yet
  };
  Decision decide(std::string_view origin, Devices devices) const;

  // Keeps the user's answer for each of `devices`.
  void record(std::string_view origin, Devices devices, bool allowed);

  // The devices of `origin` the user allowed.
  Devices allowed(std::string_view origin) const;

 private:
  struct Answers {
    Devices allowed;
    Devices denied;
  };
  std::map<std::string, Answers, std::less<>> by_origin_;
};

// The kinds of request the app decides.
enum class RequestKind : std::uint8_t {
  devices,      // camera, microphone, screen, location: put to the user
  device_info,  // the names and ids of cameras and microphones
  other,        // the engine's own notifications and every other kind
};

// What the app does with a request of `kind` (for `devices`): `origin` is
// the page's origin when it is the main frame's document and the grant
// admits it in that window, nothing otherwise. `ask` is a dialog; with a
// dialog open the request waits and is decided again when it closes.
DeviceAnswers::Decision decide_request(RequestKind kind, Devices devices,
                                       const std::optional<std::string>& origin,
                                       const DeviceAnswers& answers);

// A permission as a page names it to navigator.permissions.query: the kind
// of request it stands for, and for devices which; a name the app knows no
// request for is `other`. "notifications" gives nullopt: the page's
// notifications are the notification bridge's, answered by its command.
struct NamedPermission {
  RequestKind kind;
  Devices devices;
};
std::optional<NamedPermission> permission_named(std::string_view name);

// What navigator.permissions.query tells of a decision: "granted" and
// "denied" for what is decided without asking, "prompt" for a question.
enum class PermissionState : std::uint8_t { granted, denied, prompt };
PermissionState permission_state(DeviceAnswers::Decision::Kind kind);

}  // namespace taverix::shell
