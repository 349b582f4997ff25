#pragma once
// Semantic Versioning 2.0.0 versions.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace taverix::shell {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // without the leading '-'
  std::string build_metadata;  // without the leading '+'

  // "major.minor.patch"
  std::string core_text() const;
  bool operator==(const Version&) const = default;
};

std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace taverix::shell
