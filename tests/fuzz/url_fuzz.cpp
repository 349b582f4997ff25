// URL parsing, alone and against a base URL. A URL that parses serialises
// to a text that parses again to the same URL, which serialises the same
// (the standard's idempotence of parsing and serialising).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "access/url.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using taverix::access::Url;

bool same(const Url& a, const Url& b) {
  return a.protocol == b.protocol && a.username == b.username && a.password == b.password &&
         a.hostname == b.hostname && a.port == b.port && a.pathname == b.pathname &&
         a.search == b.search && a.hash == b.hash && a.has_host == b.has_host &&
         a.has_opaque_path == b.has_opaque_path && a.has_query == b.has_query &&
         a.has_fragment == b.has_fragment;
}

void check_round_trip(const Url& url) {
  const std::string href = url.href();
  const auto again = Url::parse_detailed(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(same(url, *again));
  FUZZ_CHECK(again->href() == href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const bool with_base = provider.ConsumeBool();
  const std::string base_text = with_base ? provider.ConsumeRandomLengthString(256) : "";
  const std::string input = provider.ConsumeRemainingBytesAsString();

  std::optional<Url> base;
  if (with_base) {
    auto parsed = Url::parse_detailed(base_text);
    if (parsed) {
      check_round_trip(*parsed);
      base = std::move(*parsed);
    } else {
      FUZZ_CHECK(!parsed.error().message.empty());
    }
  }
  const auto url = Url::parse_detailed(input, base ? &*base : nullptr);
  if (!url) {
    FUZZ_CHECK(!url.error().message.empty());
    return 0;
  }
  check_round_trip(*url);
  return 0;
}
