// The built-in content's lookup fed arbitrary Brotli streams: a table entry
// whose stream is the input. Besides not crashing: a path is found with or
// without its leading "/" alike, the same stream always gives the same
// answer, and serving "/" answers from the one entry there is.

#include <cstddef>
#include <cstdint>

#include "resources/builtin_content.hpp"
#include "tests/fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace taverix::resources;
  const ContentEntry entries[] = {{"/index.html", taverix::fuzz::text(data, size)}};
  const BuiltinContent content(entries);

  const auto page = content.get("/index.html");
  const auto same = content.get("index.html");
  FUZZ_CHECK(page.has_value() == same.has_value());
  if (page) {
    FUZZ_CHECK(page->has_value() && *same == *page);
  } else {
    FUZZ_CHECK(!page.error().empty() && page.error() == same.error());
  }
  const auto missing = content.get("/missing.html");
  FUZZ_CHECK(missing && !missing->has_value());

  const auto served = serve(content, "/");
  FUZZ_CHECK(served.has_value() == page.has_value());
  if (served) FUZZ_CHECK(served->has_value() && (*served)->bytes == **page);
  return 0;
}
