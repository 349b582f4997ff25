#pragma once
// What the user answered when a page asked for a device (camera, microphone,
// screen, location), per origin and kind of device, kept for the life of the
// process. Toolkit-free.

#include <cstdint>
#include <map>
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

}  // namespace taverix::shell
