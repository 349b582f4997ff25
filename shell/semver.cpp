#include "shell/semver.hpp"

#include <charconv>

#include "shell/expected.hpp"

namespace taverix::shell {
namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// A dot-separated list of non-empty identifiers of [0-9A-Za-z-]; numeric
// identifiers of the pre-release part carry no leading zeros.
std::expected<void, std::string> check_identifiers(std::string_view part, bool numeric_no_zeros,
                                                   std::string_view what) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id =
        part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected(std::string("empty identifier in ") + std::string(what));
    for (char c : id)
      if (!is_alnum_or_hyphen(c))
        return std::unexpected(std::string("invalid character in ") + std::string(what));
    if (numeric_no_zeros && all_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected(std::string("leading zero in numeric ") + std::string(what) +
                             " identifier");
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return std::unexpected("invalid " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected("leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || ptr != s.data() + s.size())
    return std::unexpected(std::string(what) + " version number out of range");
  return value;
}

}  // namespace

std::string Version::core_text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty version text"));
  Version v;
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    TAVERIX_CHECK(check_identifiers(build, false, "build metadata"));
    v.build_metadata = build;
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    TAVERIX_CHECK(check_identifiers(pre, true, "pre-release"));
    v.pre_release = pre;
    rest = rest.substr(0, dash);
  }
  std::uint64_t* const fields[] = {&v.major, &v.minor, &v.patch};
  static constexpr std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos))
      return std::unexpected(std::string("expected major.minor.patch"));
    TAVERIX_TRY(n, parse_number(rest.substr(0, dot), names[i]));
    *fields[i] = n;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return v;
}

}  // namespace taverix::shell
