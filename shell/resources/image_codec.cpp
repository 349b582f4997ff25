// Image files to pixels and back, on gdk-pixbuf.
//
// gdk-pixbuf's loaders are forgiving: most of them hand back a picture from a
// truncated file, the rows that never arrived left blank. So each file's
// structure is walked here first, up to its end marker (or the sizes its
// header promises), and the loader must then report every row drawn. The
// walk also reads the picture's size from the header and refuses one over
// the limits before a loader runs; the loader's "size-prepared" signal
// checks it a second time, before the loader allocates its pixels.

#include "shell/resources/image_codec.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "shell/expected.hpp"
#include "shell/gobject.hpp"

namespace taverix::shell {
namespace {

using Bytes = std::span<const std::uint8_t>;
// A failed check: the whole sentence a page is told.
using Checked = std::expected<void, std::string>;

std::string undecodable(std::string_view why) {
  std::string text = "image could not be decoded: ";
  text += why;
  return text;
}

std::unexpected<std::string> corrupt(std::string_view why) {
  return std::unexpected(undecodable(why));
}

std::unexpected<std::string> truncated() {
  return corrupt("the data ends before the picture does");
}

std::uint16_t le16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t be16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t be32(Bytes b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

bool starts_with(Bytes b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

enum class Format { png, jpeg, gif, ico, bmp };

// Told by the first bytes only: a file's name or claimed type counts for
// nothing, and no other loader (SVG, TIFF, XPM, ...) ever sees page data.
std::optional<Format> sniff(Bytes b) {
  if (starts_with(b, png_signature)) return Format::png;
  if (starts_with(b, "\xff\xd8\xff")) return Format::jpeg;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return Format::gif;
  if (starts_with(b, "BM")) return Format::bmp;
  if (starts_with(b, std::string_view("\0\0\1\0", 4))) return Format::ico;
  return std::nullopt;
}

Checked size_allowed(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return corrupt("the header gives a negative size");
  if (auto refusal =
          image_size_refusal(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    return std::unexpected(std::move(*refusal));
  return {};
}

// ------------------------------------------------------------------- PNG

// The bytes of filtered rows an image of this header holds, interlaced
// (Adam7: seven smaller images) or not; 0 for a header libpng refuses.
std::uint64_t png_raw_size(Bytes header) {
  const std::uint64_t width = be32(header, 0);
  const std::uint64_t height = be32(header, 4);
  const unsigned depth = header[8];
  unsigned channels = 0;
  switch (header[9]) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return 0;
  }
  const auto row = [&](std::uint64_t pixels) { return 1 + (pixels * channels * depth + 7) / 8; };
  if (header[12] == 0) return height * row(width);
  struct Pass {
    std::uint64_t x, y, dx, dy;
  };
  static constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const Pass& p : adam7) {
    if (width <= p.x || height <= p.y) continue;
    total += (height - p.y + p.dy - 1) / p.dy * row((width - p.x + p.dx - 1) / p.dx);
  }
  return total;
}

// Inflates the image data to see that it holds every row: libpng only warns
// when it ends early, and an interlaced image is drawn whole from its first
// pass.
Checked check_png_rows(std::span<const std::uint8_t> compressed, std::uint64_t needed) {
  auto inflater = adopt(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
  std::vector<std::uint8_t> out(64 * 1024);
  std::uint64_t produced = 0;
  while (produced < needed) {
    gsize read = 0;
    gsize written = 0;
    GErrorPtr error;
    const GConverterResult result = g_converter_convert(
        G_CONVERTER(inflater.get()), compressed.data(), compressed.size(), out.data(), out.size(),
        G_CONVERTER_INPUT_AT_END, &read, &written, error_out(error));
    if (result == G_CONVERTER_ERROR) {
      if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) return truncated();
      return corrupt("the PNG image data is corrupt");
    }
    compressed = compressed.subspan(read);
    produced += written;
    if (result == G_CONVERTER_FINISHED) break;
  }
  if (produced < needed) return truncated();
  return {};
}

// Chunks from the header to IEND, each whole, and image data enough for
// every row.
Checked check_png(Bytes b) {
  std::size_t at = png_signature.size();
  Bytes header;
  std::vector<std::uint8_t> image_data;
  for (;;) {
    if (b.size() - at < 8) return truncated();
    const std::uint32_t length = be32(b, at);
    const auto type = b.subspan(at + 4, 4);
    if (length > 0x7fffffffu) return corrupt("a PNG chunk has an impossible length");
    if (header.empty()) {
      if (!starts_with(type, "IHDR") || length != 13) return corrupt("the PNG header is missing");
      if (b.size() - at < 8 + 13) return truncated();
      if (auto size = size_allowed(be32(b, at + 8), be32(b, at + 12)); !size) return size;
      header = b.subspan(at + 8, 13);
    }
    if (b.size() - at < 12 + std::uint64_t{length}) return truncated();
    if (starts_with(type, "IDAT"))
      image_data.insert(image_data.end(), b.begin() + at + 8, b.begin() + at + 8 + length);
    if (starts_with(type, "IEND")) {
      if (image_data.empty()) return corrupt("the PNG file has no image data");
      return check_png_rows(image_data, png_raw_size(header));
    }
    at += 12 + std::size_t{length};
  }
}

// ------------------------------------------------------------------ JPEG

bool is_frame_marker(std::uint8_t m) {
  return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

// Segments from the start marker to the end marker (EOI), the entropy-coded
// data of every scan included. A JPEG decoder draws grey where data is
// missing, so a file without its end marker is refused here.
Checked check_jpeg(Bytes b) {
  std::size_t at = 2;
  bool frame = false;
  bool scan = false;
  for (;;) {
    if (at >= b.size()) return truncated();
    if (b[at] != 0xff) return corrupt("stray bytes between JPEG segments");
    while (at < b.size() && b[at] == 0xff) ++at;
    if (at >= b.size()) return truncated();
    const std::uint8_t marker = b[at++];
    if (marker == 0xd9) {
      if (!frame || !scan) return corrupt("the JPEG file ends before its picture");
      return {};
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (marker == 0x00 || marker == 0xd8) return corrupt("a JPEG marker is out of place");
    if (b.size() - at < 2) return truncated();
    const std::size_t length = be16(b, at);
    if (length < 2) return corrupt("a JPEG segment has an impossible length");
    if (b.size() - at < length) return truncated();
    if (is_frame_marker(marker)) {
      if (length < 8) return corrupt("the JPEG frame header is too short");
      if (auto size = size_allowed(be16(b, at + 5), be16(b, at + 3)); !size) return size;
      frame = true;
    }
    at += length;
    if (marker != 0xda) continue;
    if (!frame) return corrupt("a JPEG scan comes before the frame header");
    scan = true;
    // Entropy-coded data: up to the next marker that is neither a stuffed
    // 0xff00 nor a restart marker.
    for (;;) {
      at = static_cast<std::size_t>(std::find(b.begin() + at, b.end(), 0xff) - b.begin());
      if (b.size() - at < 2) return truncated();
      const std::uint8_t next = b[at + 1];
      if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
        at += 2;
      } else if (next == 0xff) {
        ++at;
      } else {
        break;
      }
    }
  }
}

// ------------------------------------------------------------------- GIF

// How many pixels an LZW code stream gives, following the dictionary's
// growth (the lengths of its strings, not the strings); nullopt when a code
// is out of range.
std::optional<std::uint64_t> lzw_pixels(std::span<const std::uint8_t> data, unsigned min_bits) {
  const unsigned clear = 1u << min_bits;
  const unsigned end = clear + 1;
  std::array<std::uint32_t, 4096> length{};
  for (unsigned i = 0; i < clear; ++i) length[i] = 1;
  unsigned next = end + 1;
  unsigned bits = min_bits + 1;
  int previous = -1;
  std::uint64_t pixels = 0;
  std::uint32_t buffer = 0;
  unsigned buffered = 0;
  std::size_t at = 0;
  for (;;) {
    while (buffered < bits && at < data.size()) {
      buffer |= static_cast<std::uint32_t>(data[at++]) << buffered;
      buffered += 8;
    }
    if (buffered < bits) return pixels;  // the data ends without an end code
    const unsigned code = buffer & ((1u << bits) - 1);
    buffer >>= bits;
    buffered -= bits;
    if (code == clear) {
      next = end + 1;
      bits = min_bits + 1;
      previous = -1;
      continue;
    }
    if (code == end) return pixels;
    if (previous < 0) {
      if (code >= clear) return std::nullopt;
      pixels += 1;
      previous = static_cast<int>(code);
      continue;
    }
    std::uint32_t out;
    if (code < next) {
      out = length[code];
    } else if (code == next) {
      out = length[static_cast<unsigned>(previous)] + 1;
    } else {
      return std::nullopt;
    }
    pixels += out;
    if (next < 4096) {
      length[next++] = length[static_cast<unsigned>(previous)] + 1;
      if (next == (1u << bits) && bits < 12) ++bits;
    }
    previous = static_cast<int>(code);
  }
}

// Blocks from the screen descriptor to the trailer; the first picture's
// data must give all of its pixels (the one a still image shows).
Checked check_gif(Bytes b) {
  if (b.size() < 13) return truncated();
  if (auto size = size_allowed(le16(b, 6), le16(b, 8)); !size) return size;
  std::size_t at = 13;
  if (b[10] & 0x80) at += std::size_t{3} << ((b[10] & 7) + 1);
  bool picture = false;
  // Sub-blocks up to their terminator; their bytes go to `data` if given.
  auto sub_blocks = [&](std::vector<std::uint8_t>* data) -> Checked {
    for (;;) {
      if (at >= b.size()) return truncated();
      const std::size_t length = b[at++];
      if (length == 0) return {};
      if (b.size() - at < length) return truncated();
      if (data != nullptr) data->insert(data->end(), b.begin() + at, b.begin() + at + length);
      at += length;
    }
  };
  for (;;) {
    if (at >= b.size()) return truncated();
    const std::uint8_t block = b[at++];
    if (block == 0x3b) {
      if (!picture) return corrupt("the GIF file has no picture");
      return {};
    }
    if (block == 0x21) {
      if (at >= b.size()) return truncated();
      ++at;  // the extension's label
      if (auto done = sub_blocks(nullptr); !done) return done;
      continue;
    }
    if (block != 0x2c) return corrupt("an unknown GIF block");
    if (b.size() - at < 9) return truncated();
    const std::uint64_t pixels = std::uint64_t{le16(b, at + 4)} * le16(b, at + 6);
    const std::uint8_t flags = b[at + 8];
    at += 9;
    if (flags & 0x80) at += std::size_t{3} << ((flags & 7) + 1);
    if (at >= b.size()) return truncated();
    const unsigned min_bits = b[at++];
    if (min_bits < 1 || min_bits > 11) return corrupt("a GIF picture has an impossible code size");
    if (picture) {
      if (auto done = sub_blocks(nullptr); !done) return done;
      continue;
    }
    std::vector<std::uint8_t> data;
    if (auto done = sub_blocks(&data); !done) return done;
    const auto drawn = lzw_pixels(data, min_bits);
    if (!drawn) return corrupt("the GIF picture data is corrupt");
    if (*drawn < pixels) return truncated();
    picture = true;
  }
}

// ------------------------------------------------------------------- BMP

// Run-length coded rows (RLE8, or RLE4 with `four_bits`) up to their end
// marker, each row drawn or skipped on purpose; the loader counts such a
// bitmap drawn as soon as it has started.
Checked check_bmp_runs(Bytes runs, std::int64_t rows, bool four_bits) {
  std::int64_t row = 0;
  bool row_started = false;
  std::size_t at = 0;
  for (;;) {
    if (runs.size() - at < 2) return truncated();
    const std::uint8_t count = runs[at];
    const std::uint8_t value = runs[at + 1];
    at += 2;
    if (count != 0) {  // a run of one colour
      row_started = true;
    } else if (value == 0) {  // end of a row
      ++row;
      row_started = false;
    } else if (value == 1) {  // end of the bitmap
      if (row < rows - 1 || (row == rows - 1 && !row_started)) return truncated();
      return {};
    } else if (value == 2) {  // a jump right and down
      if (runs.size() - at < 2) return truncated();
      row += runs[at + 1];
      row_started = true;
      at += 2;
    } else {  // `value` pixels as they are, padded to 16 bits
      std::size_t length = four_bits ? (value + 1u) / 2 : value;
      length += length & 1;
      if (runs.size() - at < length) return truncated();
      at += length;
      row_started = true;
    }
  }
}

// The header's size, and run-length data to its end; plain rows are
// checked as the loader draws them.
Checked check_bmp(Bytes b) {
  if (b.size() < 18) return truncated();
  // The loader keeps every byte up to the pixel data: an offset past the end
  // of the file would have it grow a buffer towards 4 GiB. Checked after the
  // size, which a header alone tells.
  const std::uint32_t data = le32(b, 10);
  const std::uint32_t header = le32(b, 14);
  if (header == 12) {
    if (b.size() < 26) return truncated();
    if (auto size = size_allowed(le16(b, 18), le16(b, 20)); !size) return size;
    if (data >= b.size()) return truncated();
    return {};
  }
  if (header < 40 || header > 124) return corrupt("an unknown BMP header");
  if (b.size() < 14 + 40) return truncated();
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  if (auto size = size_allowed(width, rows); !size) return size;
  if (data >= b.size()) return truncated();
  // The colour table follows the header with as many entries as the header
  // counts, and the loader sizes a buffer by that count before reading it:
  // a table that is not in the file would have it ask for gigabytes.
  const std::uint64_t colours = le32(b, 46);
  if (14 + std::uint64_t{header} + colours * 4 > b.size()) return truncated();
  const std::uint32_t compression = le32(b, 30);
  if (compression != 1 && compression != 2) return {};
  return check_bmp_runs(b.subspan(data), rows, compression == 2);
}

// ------------------------------------------------------------------- ICO

// No tail padding: libc++ 16's std::expected keeps its "has a value" flag in
// the value's tail padding, which copying a trivially copyable value there
// overwrites (an error with garbage for text comes back instead of the
// entry). The fuzzing build uses that library.
struct IcoEntry {
  Bytes data;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t png = 0;  // 0 or 1: the picture is a PNG file
  std::array<std::uint8_t, 16> directory{};
};
static_assert(sizeof(IcoEntry) == sizeof(Bytes) + 2 * 8 + 2 * 4 + 16);

std::expected<IcoEntry, std::string> ico_entry(Bytes b, std::size_t index, std::size_t count) {
  IcoEntry e;
  const std::size_t at = 6 + 16 * index;
  std::copy_n(b.begin() + at, 16, e.directory.begin());
  const std::uint32_t size = le32(b, at + 8);
  const std::uint32_t offset = le32(b, at + 12);
  if (size == 0 || offset < 6 + 16 * count) return corrupt("an ICO entry points into the header");
  if (b.size() < std::uint64_t{offset} + size) return truncated();
  e.data = b.subspan(offset, size);
  if (starts_with(e.data, png_signature)) {
    if (e.data.size() < 24) return truncated();
    e.png = 1;
    e.width = be32(e.data, 16);
    e.height = be32(e.data, 20);
    e.bits = 32;
    return e;
  }
  if (e.data.size() < 40) return truncated();
  if (le32(e.data, 0) < 40) return corrupt("an unknown ICO picture header");
  e.width = static_cast<std::int32_t>(le32(e.data, 4));
  // The height counts the colour rows and the mask rows.
  e.height = static_cast<std::int32_t>(le32(e.data, 8)) / 2;
  e.bits = le16(e.data, 14);
  if (e.width <= 0 || e.height <= 0) return corrupt("an ICO picture has no pixels");
  return e;
}

// The colour rows, the palette and the transparency mask must all be there.
Checked check_ico_bitmap(const IcoEntry& e) {
  const Bytes d = e.data;
  static constexpr std::array<unsigned, 6> depths{1, 4, 8, 16, 24, 32};
  if (std::ranges::find(depths, e.bits) == depths.end())
    return corrupt("an ICO picture has an unknown colour depth");
  if (le32(d, 16) != 0) return corrupt("compressed ICO pictures other than PNG are not supported");
  // The colour table's count, at every depth: the loader makes room for as
  // many entries as the header counts (a deep picture's table is unused, but
  // a count of millions had it take and clear a buffer of gigabytes).
  const std::uint64_t used = le32(d, 32);
  const std::uint64_t palette = used != 0 || e.bits > 8 ? used : (1u << e.bits);
  const auto width = static_cast<std::uint64_t>(e.width);
  const auto height = static_cast<std::uint64_t>(e.height);
  const std::uint64_t colour_row = (width * e.bits + 31) / 32 * 4;
  const std::uint64_t mask_row = (width + 31) / 32 * 4;
  const std::uint64_t needed = le32(d, 0) + palette * 4 + colour_row * height + mask_row * height;
  if (d.size() < needed) return truncated();
  return {};
}

// ------------------------------------------------------------ the loader

Pixels to_rgba(GdkPixbuf* pixbuf) {
  Pixels out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  std::uint8_t* target = out.rgba.data();
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const guint8* row = source + y * stride;
    if (channels == 4) {
      target = std::copy_n(row, std::size_t{out.width} * 4, target);
      continue;
    }
    for (std::uint32_t x = 0; x < out.width; ++x, row += 3) {
      *target++ = row[0];
      *target++ = row[1];
      *target++ = row[2];
      *target++ = 0xff;
    }
  }
  return out;
}

struct LoadWatch {
  std::optional<std::string> refusal;
  int height = -1;
  std::vector<bool> rows = std::vector<bool>(max_image_side, false);
};

// Runs gdk-pixbuf's loader `type` over checked bytes and takes the picture
// as straight RGBA. With `every_row`, the loader must have drawn each row.
std::expected<Pixels, std::string> load(Bytes bytes, const char* type, bool every_row) {
  // Outlives the loader, whose signal handlers point at it.
  LoadWatch watch;
  auto [loader, error] = finish<Ref<GdkPixbufLoader>>(gdk_pixbuf_loader_new_with_type, type);
  if (!loader) return corrupt(error ? error->message : "no decoder for this format");

  connect<void(GdkPixbufLoader*, int, int)>(
      loader.get(), "size-prepared", [&watch](GdkPixbufLoader* l, int width, int height) noexcept {
        if (width < 0 || height < 0) width = height = 0;
        if (auto refusal = image_size_refusal(static_cast<std::uint64_t>(width),
                                              static_cast<std::uint64_t>(height))) {
          if (!watch.refusal) watch.refusal = std::move(refusal);
          // A zero size tells the loader to stop before it allocates.
          gdk_pixbuf_loader_set_size(l, 0, 0);
          return;
        }
        watch.height = height;
      });
  connect<void(GdkPixbufLoader*, int, int, int, int)>(
      loader.get(), "area-updated", [&watch](GdkPixbufLoader*, int, int y, int, int h) noexcept {
        const int from = std::max(y, 0);
        const int to = std::min({y + h, watch.height, static_cast<int>(watch.rows.size())});
        for (int row = from; row < to; ++row) watch.rows[static_cast<std::size_t>(row)] = true;
      });

  // In pieces, so that a refusal from the header stops the feeding.
  constexpr std::size_t piece = 64 * 1024;
  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && !watch.refusal; at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    if (!gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, n, error_out(error))) {
      // A failed write has closed the loader already.
      written = false;
      break;
    }
  }
  if (written) gdk_pixbuf_loader_close(loader.get(), error_out(error));

  if (watch.refusal) return std::unexpected(std::move(*watch.refusal));
  if (error) return corrupt(error->message);
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader.get());
  GChars format_name(format != nullptr ? gdk_pixbuf_format_get_name(format) : nullptr);
  if (!format_name || std::strcmp(format_name.get(), type) != 0)
    return corrupt("the decoder took it for another format");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return corrupt("no picture in the data");
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != (gdk_pixbuf_get_has_alpha(pixbuf) ? 4 : 3))
    return corrupt("the decoder gave an unexpected pixel layout");
  if (gdk_pixbuf_get_height(pixbuf) != watch.height) return corrupt("the picture changed size");
  if (every_row) {
    for (int row = 0; row < watch.height; ++row)
      if (!watch.rows[static_cast<std::size_t>(row)]) return truncated();
  }
  // A JPEG's recorded orientation, as a browser shows it.
  auto oriented = adopt(gdk_pixbuf_apply_embedded_orientation(pixbuf));
  if (!oriented) return corrupt("the picture could not be turned upright");
  TAVERIX_CHECK(
      size_allowed(gdk_pixbuf_get_width(oriented.get()), gdk_pixbuf_get_height(oriented.get())));
  return to_rgba(oriented.get());
}

std::expected<Pixels, std::string> decode_png(Bytes b) {
  TAVERIX_CHECK(check_png(b));
  return load(b, "png", true);
}

// The largest picture (then the deepest) of an icon file. A PNG picture is
// decoded as PNG; a bitmap is handed to the loader alone, as a one-picture
// icon, so that the loader draws the picture that was checked.
std::expected<Pixels, std::string> decode_ico(Bytes b) {
  if (b.size() < 6) return truncated();
  const std::size_t count = le16(b, 4);
  if (count == 0) return corrupt("the ICO file has no pictures");
  if (b.size() < 6 + 16 * count) return truncated();
  std::optional<IcoEntry> best;
  for (std::size_t i = 0; i < count; ++i) {
    TAVERIX_TRY(entry, ico_entry(b, i, count));
    const auto area = [](const IcoEntry& e) { return e.width * e.height; };
    if (!best || area(entry) > area(*best) ||
        (area(entry) == area(*best) && entry.bits > best->bits))
      best = std::move(entry);
  }
  TAVERIX_CHECK(size_allowed(best->width, best->height));
  if (best->png) return decode_png(best->data);
  TAVERIX_CHECK(check_ico_bitmap(*best));
  std::vector<std::uint8_t> single{0, 0, 1, 0, 1, 0};
  single.insert(single.end(), best->directory.begin(), best->directory.end());
  single[6 + 12] = 22;  // the picture's offset: right after this directory
  single[6 + 13] = single[6 + 14] = single[6 + 15] = 0;
  single.insert(single.end(), best->data.begin(), best->data.end());
  return load(single, "ico", true);
}

}  // namespace

std::optional<std::string> image_size_refusal(std::uint64_t width, std::uint64_t height) {
  const auto dims = [&] {
    return "image is " + std::to_string(width) + "\u00d7" + std::to_string(height) + ": ";
  };
  if (width == 0 || height == 0) return dims() + "it has no pixels";
  if (width > max_image_side || height > max_image_side)
    return dims() + "larger than " + std::to_string(max_image_side) + " on a side";
  if (width * height * 4 > max_image_bytes)
    return dims() + "larger than " + std::to_string(max_image_bytes >> 20) + " MiB of RGBA";
  return std::nullopt;
}

std::expected<Pixels, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return corrupt("there is no data");
  const auto format = sniff(bytes);
  if (!format) return corrupt("it is not a PNG, JPEG, GIF, ICO or BMP file");
  switch (*format) {
    case Format::png:
      return decode_png(bytes);
    case Format::jpeg:
      TAVERIX_CHECK(check_jpeg(bytes));
      return load(bytes, "jpeg", true);
    case Format::gif:
      // A GIF's picture may cover part of its screen only, and is drawn
      // once whole; check_gif has counted its pixels instead.
      TAVERIX_CHECK(check_gif(bytes));
      return load(bytes, "gif", false);
    case Format::bmp:
      TAVERIX_CHECK(check_bmp(bytes));
      return load(bytes, "bmp", true);
    case Format::ico:
      return decode_ico(bytes);
  }
  return corrupt("it is not a PNG, JPEG, GIF, ICO or BMP file");
}

std::uint64_t claimed_pixels(std::span<const std::uint8_t> b) {
  const auto area = [](std::int64_t w, std::int64_t h) -> std::uint64_t {
    return w > 0 && h > 0 ? static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) : 0;
  };
  const auto format = sniff(b);
  if (!format) return 0;
  switch (*format) {
    case Format::png:
      return b.size() >= 24 ? area(be32(b, 16), be32(b, 20)) : 0;
    case Format::gif:
      return b.size() >= 10 ? area(le16(b, 6), le16(b, 8)) : 0;
    case Format::bmp:
      if (b.size() >= 22 && le32(b, 14) == 12) return area(le16(b, 18), le16(b, 20));
      if (b.size() < 26) return 0;
      return area(std::abs(std::int64_t{static_cast<std::int32_t>(le32(b, 18))}),
                  std::abs(std::int64_t{static_cast<std::int32_t>(le32(b, 22))}));
    case Format::jpeg:
      // Segments up to the first frame header, which holds the size.
      for (std::size_t at = 2; at + 9 <= b.size() && b[at] == 0xff;) {
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xda || marker == 0xd9) return 0;
        if (is_frame_marker(marker)) return area(be16(b, at + 7), be16(b, at + 5));
        at += 2 + be16(b, at + 2);
      }
      return 0;
    case Format::ico: {
      if (b.size() < 6) return 0;
      const std::size_t count = le16(b, 4);
      std::uint64_t largest = 0;
      for (std::size_t i = 0; i < count && b.size() >= 6 + 16 * count; ++i)
        if (const auto entry = ico_entry(b, i, count))
          largest = std::max(largest, area(entry->width, entry->height));
      return largest;
    }
  }
  return 0;
}

Image fit_within(const Image& image, std::uint32_t side) {
  if (image.width <= side && image.height <= side)
    return Image(image.width, image.height, image.rgba);
  const double scale = static_cast<double>(side) / std::max(image.width, image.height);
  const auto fit = [&](std::uint32_t length) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(length * scale + 0.5), 1, side);
  };
  const std::uint32_t width = fit(image.width);
  const std::uint32_t height = fit(image.height);

  // The filter below reads every source pixel: a picture more than four
  // times the result on a side is first sampled down to four times it (the
  // pixel at the centre of each cell), so a 16384-pixel image costs what a
  // small one does.
  std::optional<Image> sampled;
  const auto sample = [](std::uint32_t from, std::uint32_t to) { return std::min(from, 4 * to); };
  if (image.width > 4 * width || image.height > 4 * height) {
    const std::uint32_t w = sample(image.width, width);
    const std::uint32_t h = sample(image.height, height);
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint64_t from_y = (2 * std::uint64_t{y} + 1) * image.height / (2 * h);
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint64_t from_x = (2 * std::uint64_t{x} + 1) * image.width / (2 * w);
        std::memcpy(rgba.data() + (std::size_t{y} * w + x) * 4,
                    image.rgba.data() + (from_y * image.width + from_x) * 4, 4);
      }
    }
    sampled.emplace(w, h, std::move(rgba));
  }
  const Image& source = sampled ? *sampled : image;

  // The pixels are only read while `source` is alive: no copy.
  const GBytesPtr bytes(g_bytes_new_static(source.rgba.data(), source.rgba.size()));
  const auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(source.width),
      static_cast<int>(source.height), static_cast<int>(source.width * 4)));
  const auto scaled = adopt(gdk_pixbuf_scale_simple(pixbuf.get(), static_cast<int>(width),
                                                    static_cast<int>(height), GDK_INTERP_BILINEAR));
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  if (scaled) {
    const guint8* pixels = gdk_pixbuf_read_pixels(scaled.get());
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled.get()));
    for (std::uint32_t row = 0; row < height; ++row)
      std::memcpy(rgba.data() + std::size_t{row} * width * 4, pixels + row * stride,
                  std::size_t{width} * 4);
  }
  return Image(width, height, std::move(rgba));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  if (auto refusal = image_size_refusal(image.width, image.height))
    return std::unexpected(std::move(*refusal));
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return std::unexpected("image data does not match its size");
  auto pixbuf = adopt(gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
  if (!pixbuf) return std::unexpected("image could not be encoded");
  gchar* raw = nullptr;
  gsize size = 0;
  GErrorPtr error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &raw, &size, "png", error_out(error), nullptr)) {
    return std::unexpected(std::string("image could not be encoded: ") +
                           (error ? error->message : "unknown error"));
  }
  GChars buffer(raw);
  const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.get());
  return std::vector<std::uint8_t>(data, data + size);
}

// ----------------------------------------------------------------- base64

namespace {
bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7f) return std::string("`") + c + "`";
  static constexpr char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 15];
}
}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::unexpected("not valid base64: its length (" + std::to_string(text.size()) +
                           ") is not a multiple of 4");
  const std::size_t size = text.size();
  if (size == 0) return std::vector<std::uint8_t>();
  // Padding: at most two `=`, only at the very end.
  const std::size_t padding = text[size - 1] != '=' ? 0 : text[size - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < size - padding; ++i) {
    if (is_base64_char(text[i])) continue;
    if (text[i] == '=')
      return std::unexpected("not valid base64: `=` at offset " + std::to_string(i) +
                             " comes before the end");
    return std::unexpected("not valid base64: " + shown(text[i]) + " at offset " +
                           std::to_string(i) + " is not a base64 character");
  }
  std::vector<std::uint8_t> out(size / 4 * 3);
  gint state = 0;
  guint save = 0;
  const gsize written = g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save);
  out.resize(written);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out((bytes.size() / 3 + 1) * 4 + 4, '\0');
  gint state = 0;
  gint save = 0;
  gsize n = g_base64_encode_step(bytes.data(), bytes.size(), FALSE, out.data(), &state, &save);
  n += g_base64_encode_close(FALSE, out.data() + n, &state, &save);
  out.resize(n);
  return out;
}

}  // namespace taverix::shell
