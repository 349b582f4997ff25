#include "shell/modules/posix_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every expected value below is what Node's `path.posix` gives for the same input.

namespace taverix::shell::posix_path {
namespace {

struct TextCase {
  const char* name;
  const char* path;
  const char* expected;
};

struct PartsCase {
  const char* name;
  std::vector<std::string> parts;
  const char* expected;
};

TEST(PosixPath, Normalize) {
  const TextCase cases[] = {
      {"empty", "", "."},
      {"dot", ".", "."},
      {"dot_slash", "./", "./"},
      {"dot_dot", "..", ".."},
      {"dot_dot_slash", "../", "../"},
      {"root", "/", "/"},
      {"only_slashes", "///", "/"},
      {"double_slash_lead", "//a//b", "/a/b"},
      {"example", "/a//b/../c/", "/a/c/"},
      {"dot_segments", "./a/./b/.", "a/b"},
      {"parent_above_root", "/../a", "/a"},
      {"parents_above_root_only", "/../../..", "/"},
      {"parents_above_relative", "../../a", "../../a"},
      {"parent_cancels", "a/b/../../..", ".."},
      {"parent_after_parents", "../a/../../b", "../../b"},
      {"back_to_nothing", "a/..", "."},
      {"back_to_nothing_slash", "a/../", "./"},
      {"three_dots_is_a_name", ".../a/...", ".../a/..."},
      {"dot_names", ".a/..b/b..", ".a/..b/b.."},
      {"trailing_dot_slash", "a/./", "a/"},
      {"trailing_dot_dot", "a/b/..", "a"},
      {"utf8", "/ü/../日本/./語/", "/日本/語/"},
      {"spaces_kept", " a / b ", " a / b "},
      {"backslash_is_a_name", "a\\b/../c", "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize(c.path), c.expected);
  }
}

TEST(PosixPath, Join) {
  const PartsCase cases[] = {
      {"none", {}, "."},
      {"one_empty", {""}, "."},
      {"all_empty", {"", "", ""}, "."},
      {"example", {"a", "b", "../c"}, "a/c"},
      {"empty_parts_skipped", {"", "a", "", "b", ""}, "a/b"},
      {"absolute_first", {"/a", "b"}, "/a/b"},
      {"absolute_later_not_a_restart", {"a", "/b"}, "a/b"},
      {"slashes_at_joins", {"a/", "/b/", "//c"}, "a/b/c"},
      {"trailing_slash_kept", {"a", "b/"}, "a/b/"},
      {"only_slash", {"/"}, "/"},
      {"root_and_empty", {"/", ""}, "/"},
      {"dots", {".", "."}, "."},
      {"above_start", {"..", "a", "../.."}, "../.."},
      {"above_root", {"/", "..", "a"}, "/a"},
      {"cancel_to_dot", {"a", ".."}, "."},
      {"cancel_to_dot_slash", {"a", "../"}, "./"},
      {"leading_empty_then_absolute", {"", "/a"}, "/a"},
      {"utf8", {"日本", "語.txt"}, "日本/語.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join(c.parts), c.expected);
  }
}

TEST(PosixPath, Resolve) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    const char* cwd;
    const char* expected;
  };
  const Case cases[] = {
      {"no_parts", {}, "/home/u", "/home/u"},
      {"only_empty", {"", ""}, "/home/u", "/home/u"},
      {"relative", {"a", "b"}, "/home/u", "/home/u/a/b"},
      {"last_absolute_wins", {"/x", "/y", "z"}, "/home/u", "/y/z"},
      {"absolute_stops_left", {"a", "/b", "c"}, "/home/u", "/b/c"},
      {"empty_between", {"a", "", "b"}, "/home/u", "/home/u/a/b"},
      {"trailing_slash_dropped", {"a/"}, "/home/u", "/home/u/a"},
      {"root_kept", {"/"}, "/home/u", "/"},
      {"above_root", {"/a", "../../.."}, "/home/u", "/"},
      {"above_cwd", {"../../../x"}, "/home/u", "/x"},
      {"dot", {"."}, "/home/u", "/home/u"},
      {"cwd_root", {"a"}, "/", "/a"},
      {"cwd_trailing_slash", {"a"}, "/home/u/", "/home/u/a"},
      {"cwd_not_normalized", {"b"}, "//home/./u/../v", "/home/v/b"},
      {"double_slash_lead", {"//a//b/"}, "/home/u", "/a/b"},
      {"dots_to_root", {".."}, "/", "/"},
      {"utf8", {"日本/../語"}, "/ü", "/ü/語"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve(c.parts, c.cwd), c.expected);
  }
}

// A relative (or empty) working directory is a caller's mistake; the result stays relative and
// well formed rather than inventing a root.
TEST(PosixPath, ResolveWithRelativeCwdStaysRelative) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
    const char* cwd;
    const char* expected;
  } cases[] = {
      {"relative_cwd", {"a/"}, "b", "b/a"},
      {"empty_cwd", {"a"}, "", "a"},
      {"empty_cwd_no_parts", {}, "", "."},
      {"cancels_out", {"a", ".."}, "", "."},
      {"above_relative_cwd", {"..", ".."}, "x", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve(c.parts, c.cwd), c.expected);
  }
}

TEST(PosixPath, Dirname) {
  const TextCase cases[] = {
      {"empty", "", "."},
      {"dot", ".", "."},
      {"dot_dot", "..", "."},
      {"name", "a", "."},
      {"root", "/", "/"},
      {"only_slashes", "////", "/"},
      {"top_level", "/a", "/"},
      {"top_level_trailing", "/a/", "/"},
      {"nested", "/a/b/c", "/a/b"},
      {"nested_trailing", "/a/b/c///", "/a/b"},
      {"relative", "a/b", "a"},
      {"relative_trailing", "a/b/", "a"},
      {"double_slash_lead", "//a", "//"},
      {"double_slash_lead_nested", "//a/b", "//a"},
      {"repeated_inner_slashes", "/a//b", "/a/"},
      {"relative_repeated", "a///b", "a//"},
      {"not_normalized", "/a/../b", "/a/.."},
      {"dot_file", "/a/.b", "/a"},
      {"utf8", "/日本/語", "/日本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dirname(c.path), c.expected);
  }
}

TEST(PosixPath, Basename) {
  // An empty `ext` means none was given.
  struct Case {
    const char* name;
    const char* path;
    const char* ext;
    const char* expected;
  };
  const Case cases[] = {
      {"empty", "", "", ""},
      {"dot", ".", "", "."},
      {"dot_dot", "..", "", ".."},
      {"root", "/", "", ""},
      {"only_slashes", "///", "", ""},
      {"name", "a", "", "a"},
      {"nested", "/a/b.txt", "", "b.txt"},
      {"trailing_slashes", "/a/b//", "", "b"},
      {"dot_file", "/a/.bashrc", "", ".bashrc"},
      {"ext_example", "/x/y.txt", ".txt", "y"},
      {"ext_not_matching", "/x/y.txt", ".md", "y.txt"},
      {"ext_without_dot", "/x/y.txt", "txt", "y."},
      {"ext_partial", "/x/y.txt", "xt", "y.t"},
      {"ext_double", "a.tar.gz", ".tar.gz", "a"},
      {"ext_last_only", "a.tar.gz", ".gz", "a.tar"},
      {"ext_repeated_letter", "aaa", "a", "aa"},
      {"ext_whole_path", ".txt", ".txt", ""},
      {"ext_whole_name", "a/.txt", ".txt", ".txt"},
      {"ext_whole_name_slash", "/.txt/", ".txt", ".txt"},
      {"ext_trailing_slashes", "x.txt///", ".txt", "x"},
      {"ext_longer_than_path", "a", "ab", "a"},
      {"ext_longer_than_name", "/x/b", "ab", "b"},
      {"name_tail_of_ext_slash", "/x/ab/", "zab", "ab/"},
      {"ext_case_sensitive", "A.TXT", ".txt", "A.TXT"},
      {"ext_only_slashes", "//", "/", "//"},
      {"ext_on_root", "/", "x", "/"},
      {"ext_on_slashes", "///", "ab", "///"},
      {"ext_with_slash", "a/b/", "b/", "b"},
      {"ext_dot", "a.", ".", "a"},
      {"utf8", "/日本/語.テキスト", ".テキスト", "語"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(basename(c.path, c.ext), c.expected);
  }
}

TEST(PosixPath, Extname) {
  const TextCase cases[] = {
      {"empty", "", ""},
      {"dot", ".", ""},
      {"dot_dot", "..", ""},
      {"three_dots", "...", "."},
      {"no_dot", "a", ""},
      {"simple", "a.txt", ".txt"},
      {"double_extension", "a.tar.gz", ".gz"},
      {"dot_file", ".bashrc", ""},
      {"dot_file_with_ext", ".bashrc.bak", ".bak"},
      {"two_leading_dots", "..a", ".a"},
      {"trailing_dot", "a.", "."},
      {"dot_name_trailing_dot", ".a.", "."},
      {"dot_in_dir_only", "/a.b/c", ""},
      {"trailing_slash", "/a/b.txt/", ".txt"},
      {"trailing_slashes_dot_dot", "/a/../", ""},
      {"root", "/", ""},
      {"utf8", "/日本.語", ".語"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extname(c.path), c.expected);
  }
}

TEST(PosixPath, IsAbsolute) {
  const struct {
    const char* name;
    const char* path;
    bool expected;
  } cases[] = {
      {"empty", "", false},          {"root", "/", true},   {"double", "//a", true},
      {"relative", "a/b", false},    {"dot", "./a", false}, {"dot_dot", "../a", false},
      {"space_first", " /a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_absolute(c.path), c.expected);
  }
}

}  // namespace
}  // namespace taverix::shell::posix_path
