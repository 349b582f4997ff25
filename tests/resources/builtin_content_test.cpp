#include "resources/builtin_content.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build_config.hpp"

namespace taverix::resources {
namespace {

std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  const bool ok =
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every path of the own origin ends at the fallback page; only the exact
// table path, with or without its leading "/", is found by a plain lookup.
TEST(AppContent, EveryPathServesTheFallbackPage) {
  const BuiltinContent content = app_content();
  const auto page = content.get("/index.html");
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_TRUE(page->has_value());

  struct Case {
    std::string_view path;
    bool found_by_get;
  };
  for (const Case& c : std::initializer_list<Case>{{"", false},
                                                   {"/", false},
                                                   {"index.html", true},
                                                   {"/index.html", true},
                                                   {"a/b", false},
                                                   {"offline", false},
                                                   {"offline.html", false},
                                                   {"missing.html", false}}) {
    SCOPED_TRACE(std::string("path \"") + std::string(c.path) + "\"");
    const auto served = serve(content, c.path);
    ASSERT_TRUE(served.has_value()) << served.error();
    ASSERT_TRUE(served->has_value());
    EXPECT_EQ((*served)->path, "/index.html");
    EXPECT_EQ((*served)->bytes, **page);

    const auto got = content.get(c.path);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->has_value(), c.found_by_get);
  }
}

TEST(AppContent, HoldsOnlyTheFallbackPage) {
  const auto entries = app_content().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/index.html");
}

// The page shown when the service cannot be reached, stored as the page it
// was made from, light and dark.
TEST(OfflineContent, HoldsTheOfflinePage) {
  const std::string source = read_file(TAVERIX_OFFLINE_PAGE);
  const auto entries = offline_content().entries();
  ASSERT_EQ(entries.size(), 1u);
  const auto page = offline_content().get(offline_page_path);
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_TRUE(page->has_value());
  EXPECT_EQ(**page, source);
  EXPECT_EQ(source.find("@TAVERIX_"), std::string::npos) << "a placeholder was left unfilled";
  EXPECT_NE(source.find("<polyline id=\"letter\""), std::string::npos);
  EXPECT_NE(source.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(source.find("<button id=\"try\" type=\"button\">Try again</button>"),
            std::string::npos);
  EXPECT_NE(source.find("<details>"), std::string::npos);
  // The page goes only to an https: address, whatever its own address says.
  EXPECT_NE(source.find("target.protocol !== \"https:\""), std::string::npos);
}

TEST(AppContent, StoredStreamIsTheGeneratedPage) {
  const std::string source = read_file(TAVERIX_FALLBACK_PAGE);
  ASSERT_FALSE(source.empty());
  const auto page = app_content().get("index.html");
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_TRUE(page->has_value());
  EXPECT_EQ(**page, source);
  // The stream is stored compressed, not as the page's bytes.
  EXPECT_LT(app_content().entries()[0].brotli.size(), source.size());
}

TEST(AppContent, PageMovesOnToTheBuildsServiceOrigin) {
  const std::string page = read_file(TAVERIX_FALLBACK_PAGE);
  const std::string origin = "https://" + std::string(build::main_domain);
  EXPECT_NE(page.find("location.replace(\"" + origin + "\")"), std::string::npos);
  EXPECT_NE(page.find("}, 1200);"), std::string::npos);
  EXPECT_EQ(page.find("@TAVERIX_"), std::string::npos) << "a placeholder was left unfilled";
  // The mark is inlined from icon/mark.svg.
  EXPECT_NE(page.find("<polyline id=\"letter\""), std::string::npos);
  EXPECT_NE(page.find("aria-hidden=\"true\""), std::string::npos);
}

// Each request tries the path, path + ".html", path + "/index.html" and
// finally "index.html"; the first one the table holds answers.
TEST(Serve, TriesCandidatesInOrder) {
  const std::string a = compress("a"), a_html = compress("a.html"), b_index = compress("b/index"),
                    index = compress("index");
  const std::array<ContentEntry, 4> table{{
      {"/a", a},
      {"/a.html", a_html},
      {"/b/index.html", b_index},
      {"/index.html", index},
  }};
  const BuiltinContent content(table);

  struct Case {
    std::string_view request;
    std::string_view path;
    std::string_view bytes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a", "/a", "a"},
           {"/a", "/a", "a"},
           {"a.html", "/a.html", "a.html"},
           {"b", "/b/index.html", "b/index"},
           {"/b", "/b/index.html", "b/index"},
           {"b/", "/index.html", "index"},  // "/b//index.html" is not "/b/index.html"
           {"c", "/index.html", "index"},
           {"", "/index.html", "index"},
       }) {
    SCOPED_TRACE(std::string("request \"") + std::string(c.request) + "\"");
    const auto served = serve(content, c.request);
    ASSERT_TRUE(served.has_value()) << served.error();
    ASSERT_TRUE(served->has_value());
    EXPECT_EQ((*served)->path, c.path);
    EXPECT_EQ((*served)->bytes, c.bytes);
  }
}

TEST(Serve, NothingWithoutAnIndexPage) {
  const std::string other = compress("other");
  const std::array<ContentEntry, 1> table{{{"/other.html", other}}};
  for (const BuiltinContent& content : {BuiltinContent(), BuiltinContent(table)}) {
    const auto served = serve(content, "missing");
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_FALSE(served->has_value());
  }
}

// A stored stream that is not one whole, valid Brotli stream is an error on
// lookup and on serving, never a crash and never partial output.
TEST(BuiltinContentErrors, DamagedStreamsAreErrors) {
  const std::string page = *app_content().get("/index.html").value();
  const std::string good(app_content().entries()[0].brotli);
  ASSERT_GT(good.size(), 16u);

  std::string flipped = good;
  for (std::size_t i = 4; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(~flipped[i]);

  struct Case {
    std::string_view name;
    std::string stream;
  };
  const std::vector<Case> cases{
      {"empty", ""},
      {"truncated to half", good.substr(0, good.size() / 2)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"bytes flipped", flipped},
      {"not Brotli at all", std::string("<!doctype html><title>x</title>")},
      {"trailing bytes", good + "junk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::array<ContentEntry, 1> table{{{"/index.html", c.stream}}};
    const BuiltinContent content(table);

    const auto got = content.get("/index.html");
    ASSERT_FALSE(got.has_value()) << "decoded " << (got->has_value() ? (*got)->size() : 0)
                                  << " bytes";
    EXPECT_NE(got.error().find("/index.html"), std::string::npos) << got.error();

    const auto served = serve(content, "anything");
    ASSERT_FALSE(served.has_value());
    EXPECT_EQ(served.error(), got.error());
  }
}

}  // namespace
}  // namespace taverix::resources
