// SemVer texts: parse_version never crashes, and a version it accepts is
// written back as exactly the text it came from (SemVer has one spelling for
// each version: no leading zeros, no spaces, no optional parts).

#include <cstddef>
#include <cstdint>

#include "shell/semver.hpp"
#include "tests/fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = taverix::fuzz::text(data, size);
  const auto version = taverix::shell::parse_version(input);
  if (!version) {
    FUZZ_CHECK(!version.error().empty());
    return 0;
  }
  std::string written = version->core_text();
  if (!version->pre_release.empty()) written += "-" + version->pre_release;
  if (!version->build_metadata.empty()) written += "+" + version->build_metadata;
  FUZZ_CHECK(written == input);
  const auto again = taverix::shell::parse_version(written);
  FUZZ_CHECK(again && *again == *version);
  return 0;
}
