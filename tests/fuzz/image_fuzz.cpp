// The image decoder's entry (what plugin:image|from_bytes and from_path hand
// their bytes to) and the base64 text pages send them in. Besides not
// crashing or over-allocating: a decoded picture lies within the size
// limits and holds exactly width x height x 4 bytes; a refusal is a whole
// sentence of the documented kinds; base64 that decodes encodes to text
// that decodes to the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "shell/resources/image_codec.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace taverix::shell;

void check_base64(std::string_view text) {
  const auto bytes = base64_decode(text);
  if (!bytes) {
    FUZZ_CHECK(bytes.error().starts_with("not valid base64: "));
    return;
  }
  FUZZ_CHECK(bytes->size() <= text.size() / 4 * 3);
  const auto again = base64_decode(base64_encode(*bytes));
  FUZZ_CHECK(again && *again == *bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pixels = decode_image(std::span(data, size));
  if (!pixels) {
    const std::string& why = pixels.error();
    const bool known =
        why.starts_with("image could not be decoded: ") || why.starts_with("image is ");
    if (!known) std::fprintf(stderr, "refusal: %s\n", why.c_str());
    FUZZ_CHECK(known);
  } else {
    FUZZ_CHECK(!image_size_refusal(pixels->width, pixels->height));
    FUZZ_CHECK(pixels->rgba.size() == std::size_t{pixels->width} * pixels->height * 4);
  }
  if (size < 4096) check_base64(taverix::fuzz::text(data, size));
  return 0;
}
