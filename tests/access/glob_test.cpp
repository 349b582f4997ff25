#include <gtest/gtest.h>

#include "access/grant.hpp"

namespace taverix::access {
namespace {

TEST(GlobMatch, MatchesWholeLabelsCaseSensitively) {
  struct Row {
    const char* pattern;
    const char* text;
    bool matches;
  } rows[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any label", true},
      {"main*", "main2", true},
      {"*main", "xmain", true},
      {"*main", "mainx", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*b*c", "abcbc", true},  // needs backtracking past the first "b"
      {"m?in", "main", true},
      {"m?in", "m\xC3\xA4in", true},  // '?' is one code point, not one byte
      {"m?in", "min", false},
      {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false},
      {"[^m]ain", "rain", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[", "[", true},  // an unclosed bracket is literal
      {"\\*", "*", true},
      {"\\*", "x", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(glob_match(row.pattern, row.text), row.matches)
        << "\"" << row.pattern << "\" against \"" << row.text << "\"";
  }
}

}  // namespace
}  // namespace taverix::access
