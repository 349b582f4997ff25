// URL Pattern compilation and matching, pattern and input both fuzzed: the
// constructor string (with or without a base URL), the dictionary form and
// the grant's own pattern texts. Besides not crashing:
//  - test() on a parsed URL and exec() on that URL's text agree;
//  - a match without ignoreCase is also a match with it;
//  - every captured group is a piece of the component's text, in order.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "access/url_pattern.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace taverix::access;

std::optional<std::string> maybe_string(FuzzedDataProvider& provider) {
  if (!provider.ConsumeBool()) return std::nullopt;
  return provider.ConsumeRandomLengthString(64);
}

void check_groups(const UrlPatternResult& result) {
  for (const auto& component : result.components) {
    std::size_t at = 0;
    for (const auto& [name, text] : component.groups) {
      const std::size_t found = component.input.find(text, at);
      FUZZ_CHECK(found != std::string::npos);
      at = found + text.size();
    }
  }
}

// What one compiled pattern says of one input.
void match(const UrlPattern& pattern, const std::optional<UrlPattern>& folded,
           const std::string& input, const std::optional<std::string>& base) {
  const auto result = base ? pattern.exec(input, *base) : pattern.exec(input);
  if (!result) {
    FUZZ_CHECK(result.error().kind == PatternError::Kind::unsupported);
    return;
  }
  if (*result) check_groups(**result);
  if (folded && *result) {
    const auto again = base ? folded->exec(input, *base) : folded->exec(input);
    FUZZ_CHECK(again && again->has_value());
  }

  std::optional<Url> base_url;
  if (base) {
    auto parsed = Url::parse(*base);
    if (!parsed) return;
    base_url = std::move(*parsed);
  }
  const auto url = Url::parse(input, base_url ? &*base_url : nullptr);
  if (!url) return;
  const bool tested = pattern.test(*url);
  const auto by_text = pattern.exec(url->href());
  if (by_text) FUZZ_CHECK(tested == by_text->has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const int form = provider.ConsumeIntegralInRange(0, 2);
  const bool ignore_case = provider.ConsumeBool();

  std::optional<UrlPattern> pattern;
  std::optional<UrlPattern> folded;  // the same pattern with ignoreCase
  if (form == 0) {
    const std::string text = provider.ConsumeRandomLengthString(256);
    const auto base = maybe_string(provider);
    const auto make = [&](bool fold) {
      return base ? UrlPattern::create(text, *base, {fold}) : UrlPattern::create(text, {}, {fold});
    };
    auto compiled = make(ignore_case);
    if (!compiled) {
      FUZZ_CHECK(!compiled.error().message.empty());
      return 0;
    }
    pattern = std::move(*compiled);
    if (!ignore_case) {
      auto other = make(true);
      FUZZ_CHECK(other.has_value());
      folded = std::move(*other);
    }
  } else if (form == 1) {
    UrlPatternInit init;
    for (const UrlComponent component : url_components) init[component] = maybe_string(provider);
    init.base_url = maybe_string(provider);
    auto compiled = UrlPattern::create(init, {ignore_case});
    if (!compiled) {
      FUZZ_CHECK(!compiled.error().message.empty());
      return 0;
    }
    pattern = std::move(*compiled);
  } else {
    auto compiled = UrlPattern::compile_grant(provider.ConsumeRandomLengthString(256));
    if (!compiled) {
      FUZZ_CHECK(!compiled.error().empty());
      return 0;
    }
    pattern = std::move(*compiled);
  }

  const auto base = maybe_string(provider);
  const std::string input = provider.ConsumeRemainingBytesAsString();
  match(*pattern, folded, input, base);
  return 0;
}
