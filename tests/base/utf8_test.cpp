#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace taverix::utf8 {
namespace {

// Each input decoded to its end: the code points, nullopt for each byte
// refused alone.
std::vector<std::optional<char32_t>> decoded(std::string_view text) {
  std::vector<std::optional<char32_t>> out;
  for (std::size_t i = 0; i < text.size();) out.push_back(next(text, i));
  return out;
}

TEST(Utf8, DecodesWellFormedTextAndRefusesEachMalformedByteAlone) {
  constexpr auto no = std::nullopt;
  const struct {
    const char* what;
    std::string text;
    std::vector<std::optional<char32_t>> expected;
  } cases[] = {
      {"ASCII", "a/", {U'a', U'/'}},
      {"two to four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE4, 0x20AC, 0x1F600}},
      {"the ends of the range", "\x7F\xC2\x80\xF4\x8F\xBF\xBF", {0x7F, 0x80, 0x10FFFF}},
      {"a stray continuation byte", "\x80x", {no, U'x'}},
      {"a sequence cut short", "\xE2\x82", {no, no}},
      {"a lead byte before ASCII", "\xC3x", {no, U'x'}},
      {"an overlong form", "\xC0\xAF", {no, no}},
      {"a surrogate", "\xED\xA0\x80", {no, no, no}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {no, no, no, no}},
      {"no sequence starts with 0xF8", "\xF8\x88\x80\x80\x80", {no, no, no, no, no}},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.expected) << c.what;
}

TEST(Utf8, EncodesWhatItDecodes) {
  for (const char32_t cp :
       {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
        char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text;
    append(text, cp);
    std::size_t i = 0;
    EXPECT_EQ(next(text, i), cp) << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(i, text.size());
  }
}

TEST(Utf8, PrefixEndsOnACodePointBoundary) {
  const std::string text =
      "a\xE2\x82\xAC"
      "b";  // a, the euro sign, b
  EXPECT_EQ(prefix(text, 1), "a");
  EXPECT_EQ(prefix(text, 3), "a");
  EXPECT_EQ(prefix(text, 4), "a\xE2\x82\xAC");
  EXPECT_EQ(prefix(text, 9), text);
}

}  // namespace
}  // namespace taverix::utf8
