#pragma once
// The app's badge as pages set it with the Badging API
// (navigator.setAppBadge, navigator.clearAppBadge): a count, a flag or
// nothing. Toolkit-free.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"

namespace taverix::shell::launcher {

struct Badge {
  enum class Kind { none, count, flag };
  bool operator==(const Badge&) const = default;
  Kind kind = Kind::none;
  std::uint64_t count = 0;  // for Kind::count, never 0
};

// The largest count a page may set: the Badging API's `unsigned long long`
// with [EnforceRange], which JavaScript numbers hold exactly up to 2^53 - 1.
inline constexpr std::uint64_t max_badge_count = (std::uint64_t{1} << 53) - 1;

// The badge the shell's badge script asks for: {"count": n} with an integer
// 0..max_badge_count (0 clears), or {"count": null} for a flag.
std::expected<Badge, CommandError> read_badge(const nlohmann::json& args);

}  // namespace taverix::shell::launcher
