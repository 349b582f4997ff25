#pragma once
// Built-in content served under the app's own origin, and the default window
// icon. Content stays Brotli-compressed in the executable and is
// decompressed afresh on every lookup. Toolkit-free.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace taverix::resources {

struct ContentEntry {
  std::string_view path;    // "/index.html"
  std::string_view brotli;  // the stored Brotli stream
};

class BuiltinContent {
 public:
  BuiltinContent() = default;
  explicit BuiltinContent(std::span<const ContentEntry> entries) : entries_(entries) {}

  // The decompressed bytes at `path` (a missing leading "/" is added), nullopt
  // when the table does not hold it, or an error when the stream is corrupt.
  std::expected<std::optional<std::string>, std::string> get(std::string_view path) const;

  std::span<const ContentEntry> entries() const { return entries_; }

 private:
  std::span<const ContentEntry> entries_;
};

struct ServedContent {
  std::string path;   // the table path that answered, e.g. "/index.html"
  std::string bytes;  // decompressed
};

// Request handling for the own origin: an empty path means "index.html";
// then the path, path + ".html", path + "/index.html", and "index.html" are
// tried in turn. nullopt only when even "index.html" is missing.
std::expected<std::optional<ServedContent>, std::string> serve(const BuiltinContent& content,
                                                               std::string_view path);

struct Icon {
  std::span<const std::uint8_t> rgba;  // rows from the top, 8-bit RGBA
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The app's own built-in content ("/index.html": the fallback page, which
// every path of the own origin serves) and its default window icon, at its
// size and at twice it (for a display at scale 2), all compiled in.
BuiltinContent app_content();
// The page shown when the service cannot be reached, alone in a table of its
// own: the shell loads it in place of a failed load, under the own origin's
// address, and the own origin's scheme never serves it.
inline constexpr std::string_view offline_page_path = "/offline.html";
BuiltinContent offline_content();
Icon app_icon();
Icon app_icon_2x();

}  // namespace taverix::resources
