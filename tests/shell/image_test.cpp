// The image codec: the five formats decode to the pixels they hold; a
// truncated or corrupt file, a picture over the limits and every other
// format are refused with their texts; base64 text is checked strictly.
// Fixtures are made here: with gdk-pixbuf's own savers, or byte by byte
// where a saver cannot make them (GIF, interlaced and lying PNGs, headers).

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/resources/image_codec.hpp"

namespace taverix::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------- fixtures

// A picture whose every pixel differs from its neighbours; `opaque` gives
// alpha 255 throughout (for formats without alpha).
Pixels pattern(std::uint32_t w, std::uint32_t h, bool opaque = false) {
  // Channel values wrap modulo 256. Pixel (1, 0), for example, is 37, 7, 29 with alpha 246, so
  // swapped channels or a lost alpha show up in a comparison.
  Pixels p{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      p.rgba.push_back(static_cast<std::uint8_t>(x * 37 + y * 11));
      p.rgba.push_back(static_cast<std::uint8_t>(y * 53 + 7));
      p.rgba.push_back(static_cast<std::uint8_t>((x ^ y) * 29));
      p.rgba.push_back(opaque ? 255 : static_cast<std::uint8_t>(255 - (x + y) * 9));
    }
  return p;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
// Most significant byte first, as PNG lengths, sizes and checksums need; the GIF, BMP and ICO
// builders use the little-endian helpers instead.
void be32(Bytes& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Keeps just the low 16 bits: 0x1234 is written as 34 12, and higher bits are dropped silently.
void le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(Bytes& out, std::uint32_t v) {
  le16(out, v & 0xffff);
  le16(out, v >> 16);
}

// Encodes with one of gdk-pixbuf's savers ("png", "jpeg", "bmp", "ico", "tiff").
Bytes saved(const Pixels& p, const char* type) {
  // The pixbuf borrows the pixel memory of `p` and has no destroy callback, so `p` must stay alive
  // until the unref below. The row stride is width times 4, with no padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      p.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(p.width),
      static_cast<int>(p.height), static_cast<int>(p.width * 4), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // The icon saver is asked for 32 bits so that the alpha channel is kept; the other types use
  // their defaults.
  const bool ok =
      std::strcmp(type, "ico") == 0
          ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, "depth", "32", nullptr)
          : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
  g_object_unref(pixbuf);
  EXPECT_TRUE(ok) << type << ": " << (error ? error->message : "");
  if (error) g_error_free(error);
  // The expectation above does not end the function. After a failed save the buffer is null and
  // the size 0, which gives an empty result here.
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// --- PNG, byte by byte: chunks with their CRCs, zlib with stored blocks.

std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  // Inverting on entry and on exit lets the result of one call be passed as `crc` to continue over
  // more data.
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // The subtraction turns the low bit into a mask of all ones or all zeros, so the polynomial is
    // mixed in only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void chunk(Bytes& png, std::string_view type, const Bytes& data) {
  be32(png, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length.
  const std::size_t start = png.size();
  append(png, type);
  png.insert(png.end(), data.begin(), data.end());
  be32(png, crc32(png.data() + start, png.size() - start));
}

// Wraps the data in uncompressed deflate blocks, so the fixtures need no compressor and their
// bytes are predictable. Two header bytes come first and an Adler-32 checksum of the plain data
// last.
Bytes zlib_stored(const Bytes& data) {
  Bytes out{0x78, 0x01};
  std::size_t at = 0;
  // A stored block holds at most 65535 bytes, so 70000 bytes become a block of 65535 and a final
  // one of 4465. The loop tests its condition at the end so that empty data still gets its final
  // block.
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    out.push_back(at + n == data.size() ? 1 : 0);
    le16(out, static_cast<std::uint32_t>(n));
    // The length is followed by its complement, which a decoder compares with it; both are
    // little-endian, unlike the checksum at the end.
    le16(out, static_cast<std::uint32_t>(~n & 0xffff));
    out.insert(out.end(), data.begin() + static_cast<long>(at),
               data.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  // The Adler sum is stored most significant byte first, with `b` in the upper half.
  be32(out, (b << 16) | a);
  return out;
}

// Writes the signature and the IHDR chunk and stops there. The limit tests use it alone, so their
// refusal must come from the header, while crafted_png goes on to add image data.
Bytes png_header(std::uint32_t w, std::uint32_t h, std::uint8_t colour = 6,
                 bool interlaced = false) {
  Bytes png;
  append(png, std::string_view("\x89PNG\r\n\x1a\n", 8));
  Bytes ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // In order: bit depth, colour type, compression method, filter method and interlace method.
  for (std::uint8_t v : {std::uint8_t{8}, colour, std::uint8_t{0}, std::uint8_t{0},
                         static_cast<std::uint8_t>(interlaced ? 1 : 0)})
    ihdr.push_back(v);
  chunk(png, "IHDR", ihdr);
  return png;
}

// An 8-bit PNG of `p`: RGBA (colour type 6) or RGB (2, alpha dropped),
// Adam7-interlaced if asked; `rows` < height leaves the image data short.
Bytes crafted_png(const Pixels& p, bool rgb = false, bool interlaced = false, int rows = -1) {
  Bytes png = png_header(p.width, p.height, rgb ? 2 : 6, interlaced);
  struct Pass {
    std::uint32_t x, y, dx, dy;
  };
  // Each Adam7 pass gives its first column and row and the steps between its pixels; together the
  // seven passes visit each pixel once. A plain picture is a single pass with steps of 1.
  const std::vector<Pass> passes =
      interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                 : std::vector<Pass>{{0, 0, 1, 1}};
  Bytes raw;
  int written = 0;
  for (const Pass& pass : passes) {
    // A pass without columns must add nothing, not even filter bytes. A picture 4 pixels wide, for
    // instance, has no second pass, which starts at column 4.
    if (pass.x >= p.width) continue;
    for (std::uint32_t y = pass.y; y < p.height; y += pass.dy) {
      // Rows are counted across passes. The break leaves one pass, and later passes stop at their
      // first row because the count stays at or above `rows`. An 11x9 interlaced picture has 19
      // rows, 15 of them before the last pass, so a limit of 16 leaves that pass with one row of
      // four.
      if (rows >= 0 && written++ >= rows) break;
      raw.push_back(0);  // no filter
      for (std::uint32_t x = pass.x; x < p.width; x += pass.dx) {
        const std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
        raw.insert(raw.end(), px, px + (rgb ? 3 : 4));
      }
    }
  }
  // The checksums are computed over the shortened data, so with a row limit the missing rows are
  // the only thing wrong with the file.
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", {});
  return png;
}

// --- GIF, byte by byte: 4 colours, every pixel coded as itself.

const std::array<std::array<std::uint8_t, 3>, 4> gif_palette{
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};

// Packs LZW codes (minimum code size 2: clear is 4, end 5) first bit first,
// each as wide as a decoder reads it: 3 bits after a clear, a bit more each
// time its dictionary reaches the next power of two, at most 12.
Bytes lzw_codes(const std::vector<int>& codes) {
  // `next` mirrors the decoder's next free dictionary entry, starting at 6 because 0 to 3 are
  // colours, 4 is clear and 5 is end. The widths here must change at the same code as in a
  // decoder, or the rest of the stream is misread.
  Bytes data;
  unsigned bits = 3, next = 6, at = 0;
  bool first = true;
  for (int code : codes) {
    for (unsigned b = 0; b < bits; ++b, ++at) {
      // A new byte starts at each multiple of 8 bits, and a code may straddle two bytes. Codes 4,
      // 0, 1 at 3 bits each make the first byte 0x44.
      if (at % 8 == 0) data.push_back(0);
      if ((code >> b) & 1) data.back() |= static_cast<std::uint8_t>(1 << (at % 8));
    }
    if (code == 4) {
      // The clear code itself is still written at the old width; the reset applies from the code
      // after it.
      bits = 3, next = 6, first = true;
    } else if (first) {
      // The first code after a clear has no predecessor to pair with, so a decoder adds no entry
      // for it. The second code brings `next` to 7 and the third to 8, so the fourth is the first
      // one written with 4 bits.
      first = false;
    } else if (next < 4096 && ++next == (1u << bits) && bits < 12) {
      ++bits;
    }
  }
  return data;
}

// The pixels as codes of their own, a clear code first and every
// `clear_every` pixels (0: only first), then the end code.
std::vector<int> gif_codes(const std::vector<int>& indices, std::size_t clear_every = 2) {
  // With the default spacing, pixels 0, 1, 2, 3 become the codes 4, 0, 1, 4, 2, 3, 5. Clearing
  // that often keeps the dictionary from growing, so these codes stay 3 bits wide.
  std::vector<int> codes;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i == 0 || (clear_every != 0 && i % clear_every == 0)) codes.push_back(4);
    codes.push_back(indices[i]);
  }
  codes.push_back(5);
  return codes;
}

// A frame's place on the screen and its raw LZW codes. Nothing ties the number of codes to w times
// h, which lets tests describe short or invalid picture data.
struct GifFrame {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  std::vector<int> codes;
};

// Writes the screen header, the global palette, one image descriptor and its data. Screen and
// frame sizes are separate, so a frame can cover just part of the picture.
Bytes crafted_gif(std::uint32_t w, std::uint32_t h, const GifFrame& frame, bool trailer = true) {
  Bytes gif;
  append(gif, "GIF89a");
  le16(gif, w);
  le16(gif, h);
  for (std::uint8_t v : {0x81, 0, 0}) gif.push_back(v);  // a global palette of 4
  for (const auto& colour : gif_palette) gif.insert(gif.end(), colour.begin(), colour.end());
  gif.push_back(0x2c);
  le16(gif, frame.x);
  le16(gif, frame.y);
  le16(gif, frame.w);
  le16(gif, frame.h);
  // No flags are set: the frame has no palette of its own and its rows are not interlaced.
  gif.push_back(0);
  gif.push_back(2);  // LZW minimum code size
  const Bytes data = lzw_codes(frame.codes);
  // A sub-block starts with its length in one byte, hence the limit of 255; 600 bytes would be
  // split into 255, 255 and 90. The zero written after the loop ends the list.
  for (std::size_t at = 0; at < data.size(); at += 255) {  // in sub-blocks
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    gif.push_back(static_cast<std::uint8_t>(n));
    gif.insert(gif.end(), data.begin() + static_cast<long>(at),
               data.begin() + static_cast<long>(at + n));
  }
  gif.push_back(0);
  if (trailer) gif.push_back(0x3b);
  return gif;
}

// A w x h picture of random palette colours: its indices and pixels.
std::pair<std::vector<int>, Pixels> gif_noise(std::uint32_t w, std::uint32_t h) {
  // Seeding from the size gives the same picture on each run, so a failure can be repeated.
  std::mt19937 random(w * 1000 + h);
  std::vector<int> indices;
  Pixels p{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const int index = static_cast<int>(random() % 4);
    indices.push_back(index);
    p.rgba.insert(p.rgba.end(), gif_palette[index].begin(), gif_palette[index].end());
    p.rgba.push_back(255);
  }
  return {indices, p};
}

// Writes the 14-byte file header and the 40-byte info header with no pixels after them, which is
// why both the file size and the pixel offset are 54. A negative height marks rows stored top to
// bottom and survives the unsigned cast as two's complement.
Bytes bmp_header(std::int32_t w, std::int32_t h) {
  Bytes bmp;
  append(bmp, "BM");
  le32(bmp, 54);
  le32(bmp, 0);
  le32(bmp, 54);
  le32(bmp, 40);
  le32(bmp, static_cast<std::uint32_t>(w));
  le32(bmp, static_cast<std::uint32_t>(h));
  le16(bmp, 1);
  le16(bmp, 32);
  for (int i = 0; i < 6; ++i) le32(bmp, 0);
  return bmp;
}

// A 4x2 bitmap, 8 bits run-length coded (two colours), whose data is
// `rle` (a run is {count, colour}; {0, 0} ends a row, {0, 1} the bitmap).
Bytes bmp_rle8(const Bytes& rle) {
  // The pixel data starts at 62: 14 bytes of file header, 40 of info header and two palette
  // entries of 4 bytes. Only the runs vary between callers, and the file and data sizes follow
  // their length.
  Bytes bmp;
  append(bmp, "BM");
  le32(bmp, static_cast<std::uint32_t>(62 + rle.size()));
  le32(bmp, 0);
  le32(bmp, 62);
  le32(bmp, 40);
  le32(bmp, 4);
  le32(bmp, 2);
  le16(bmp, 1);
  le16(bmp, 8);
  le32(bmp, 1);  // RLE8
  le32(bmp, static_cast<std::uint32_t>(rle.size()));
  for (int i = 0; i < 4; ++i) le32(bmp, i == 2 ? 2 : 0);  // two palette entries
  // Palette entries are stored blue, green, red and a spare byte, so colour 0 is red and colour 1
  // is green.
  bmp.insert(bmp.end(), {0, 0, 255, 0, 0, 255, 0, 0});
  bmp.insert(bmp.end(), rle.begin(), rle.end());
  return bmp;
}

// An icon file of the given pictures (each a PNG or a bitmap with its
// header), directory first.
Bytes crafted_ico(const std::vector<std::pair<std::uint32_t, Bytes>>& pictures) {
  Bytes ico{0, 0, 1, 0};
  le16(ico, static_cast<std::uint32_t>(pictures.size()));
  // Pictures start after the 6-byte header and 16 bytes for each entry: with two pictures the
  // first is at 38 and the second follows it directly.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  // The side is stored in one byte, where 0 stands for 256. It is just what the directory claims;
  // the size inside the picture data can differ, as the limit tests arrange.
  for (const auto& [side, data] : pictures) {
    for (std::uint8_t v :
         {static_cast<std::uint8_t>(side & 0xff), static_cast<std::uint8_t>(side & 0xff),
          std::uint8_t{0}, std::uint8_t{0}})
      ico.push_back(v);
    le16(ico, 1);
    le16(ico, 32);
    le32(ico, static_cast<std::uint32_t>(data.size()));
    le32(ico, offset);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& picture : pictures)
    ico.insert(ico.end(), picture.second.begin(), picture.second.end());
  return ico;
}

// The one picture of an icon file the saver wrote.
Bytes ico_picture(const Bytes& ico) {
  // Size and offset are little-endian fields at bytes 8 and 12 of the first directory entry, which
  // itself starts at byte 6. The top byte is made unsigned before its shift so that it cannot run
  // into the sign bit.
  const std::uint32_t size =
      ico[14] | ico[15] << 8 | ico[16] << 16 | static_cast<std::uint32_t>(ico[17]) << 24;
  const std::uint32_t offset =
      ico[18] | ico[19] << 8 | ico[20] << 16 | static_cast<std::uint32_t>(ico[21]) << 24;
  return Bytes(ico.begin() + offset, ico.begin() + offset + size);
}

// Success is turned into text as well, so a file that should have been refused shows its decoded
// size in the failed comparison.
std::string decode_error(const Bytes& bytes) {
  auto result = decode_image(bytes);
  return result ? "decoded " + std::to_string(result->width) + "x" + std::to_string(result->height)
                : result.error();
}

// -------------------------------------------------------- lossless formats

struct Lossless {
  const char* name;
  Bytes file;
  Pixels expected;
};

// Builds the files whose pixels must come back exactly, each beside its expected picture. The
// damage and truncation tests start from the same list, so a case added here is also cut at each
// length and corrupted at random.
std::vector<Lossless> lossless_cases() {
  const Pixels rgba = pattern(5, 3);
  const Pixels opaque = pattern(5, 3, true);
  const Pixels odd = pattern(11, 9);
  Pixels partial{4, 3, Bytes(4 * 3 * 4, 0)};  // a 2x2 frame at (1,1), transparent around it
  const std::vector<int> indices{0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    // The four frame pixels go to (1,1), (2,1), (1,2) and (2,2) of the 4-wide screen: index 0
    // lands on pixel 5 and index 3 on pixel 10.
    std::uint8_t* px = &partial.rgba[((1 + i / 2) * 4 + 1 + i % 2) * 4];
    std::copy(gif_palette[i].begin(), gif_palette[i].end(), px);
    px[3] = 255;
  }
  Pixels whole{2, 2, {}};
  for (int i : indices) {
    whole.rgba.insert(whole.rgba.end(), gif_palette[i].begin(), gif_palette[i].end());
    whole.rgba.push_back(255);
  }
  Pixels runs{4, 2, {}};
  // Expected pixels run from the top row down, while the bitmap stores its bottom row first. The
  // first two pixels are therefore the red ones, although the file begins with the green run.
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t red = i < 2 ? 255 : 0;
    runs.rgba.insert(runs.rgba.end(), {red, static_cast<std::uint8_t>(255 - red), 0, 255});
  }
  // 4480 codes: the code width grows to 12 bits and the dictionary fills.
  const auto [noise, noise_pixels] = gif_noise(64, 70);
  auto png = encode_png(Image(rgba.width, rgba.height, rgba.rgba));
  EXPECT_TRUE(png.has_value());
  // JPEG is absent because its pixels do not come back exactly; the tests that need one add it
  // themselves.
  return {
      {"png saved by encode_png", png.value_or(Bytes{}), rgba},
      {"png, rgb", crafted_png(opaque, true), opaque},
      {"png, interlaced", crafted_png(odd, false, true), odd},
      {"gif", crafted_gif(2, 2, {0, 0, 2, 2, gif_codes(indices)}), whole},
      {"gif, codes up to 12 bits, dictionary left full",
       crafted_gif(64, 70, {0, 0, 64, 70, gif_codes(noise, 0)}), noise_pixels},
      {"gif, codes up to 12 bits, dictionary cleared",
       crafted_gif(64, 70, {0, 0, 64, 70, gif_codes(noise, 4000)}), noise_pixels},
      {"gif, frame inside a larger screen", crafted_gif(4, 3, {1, 1, 2, 2, gif_codes(indices)}),
       partial},
      {"bmp, 24 bits", saved(opaque, "bmp"), opaque},
      // Bottom row: 4 green; top row: 2 red, 2 green; the end.
      {"bmp, run-length coded", bmp_rle8({4, 1, 0, 0, 2, 0, 2, 1, 0, 1}), runs},
      {"ico, 32 bits", saved(rgba, "ico"), rgba},
  };
}

TEST(ImageDecode, LosslessFormatsGiveTheirExactPixels) {
  for (const auto& c : lossless_cases()) {
    auto decoded = decode_image(c.file);
    // The message is evaluated only on failure, so error() is not asked of a successful result.
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error();
    EXPECT_EQ(decoded->width, c.expected.width) << c.name;
    EXPECT_EQ(decoded->height, c.expected.height) << c.name;
    EXPECT_EQ(decoded->rgba, c.expected.rgba) << c.name;
  }
}

TEST(ImageDecode, EncodePngRoundTripsAtTheEdges) {
  // The sizes cover a single pixel, the longest side allowed and a tall narrow picture.
  for (const Pixels& p : {pattern(1, 1), pattern(16384, 1), pattern(3, 700)}) {
    auto png = encode_png(Image(p.width, p.height, p.rgba));
    ASSERT_TRUE(png.has_value()) << png.error();
    auto back = decode_image(*png);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->rgba, p.rgba) << p.width << "x" << p.height;
  }
  // A 2x2 picture needs 16 bytes and gets 15. In the next case the empty data does match 0x2, so
  // the refusal has to come from the size itself.
  EXPECT_EQ(encode_png(Image(2, 2, Bytes(15))).error(), "image data does not match its size");
  EXPECT_EQ(encode_png(Image(0, 2, {})).error(), "image is 0\u00d72: it has no pixels");
}

TEST(ImageDecode, JpegGivesItsSizeAndNearlyItsColours) {
  Pixels flat{6, 4, {}};
  // One flat colour leaves little for lossy compression to disturb, so a tolerance of 4 is enough.
  // The comparison also covers alpha, which must come back close to 255.
  for (int i = 0; i < 24; ++i) flat.rgba.insert(flat.rgba.end(), {200, 40, 90, 255});
  auto decoded = decode_image(saved(flat, "jpeg"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(decoded->width, 6u);
  ASSERT_EQ(decoded->height, 4u);
  for (std::size_t i = 0; i < decoded->rgba.size(); ++i)
    EXPECT_NEAR(decoded->rgba[i], flat.rgba[i], 4) << "byte " << i;
}

TEST(ImageDecode, JpegOrientationIsApplied) {
  // An Exif segment saying "turn 90 degrees clockwise" (orientation 6).
  Bytes exif{0xff, 0xe1, 0, 0};
  // The length is given explicitly because the text contains zero bytes that would otherwise end
  // it early.
  append(exif, std::string_view("Exif\0\0MM\0\x2a\0\0\0\x08", 14));
  // One directory entry: tag 0x0112 of type 3 with one value, 6, followed by a zero offset meaning
  // that no further directory follows.
  for (std::uint8_t v : {0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0})
    exif.push_back(v);
  // The segment length counts its own two bytes but not the marker: 36 bytes in total are stored
  // as 34.
  exif[3] = static_cast<std::uint8_t>(exif.size() - 2);
  Bytes jpeg = saved(pattern(6, 4, true), "jpeg");
  // The segment goes right after the two-byte start marker. A quarter turn swaps the sides, so 6x4
  // must be reported as 4x6.
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  auto decoded = decode_image(jpeg);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 4u);
  EXPECT_EQ(decoded->height, 6u);
}

TEST(ImageDecode, IconsGiveTheirLargestPictureBitmapOrPng) {
  const Pixels small = pattern(8, 8);
  const Pixels large = pattern(16, 16);
  const Pixels largest = pattern(32, 32);
  // The saver writes whole icon files, so the bare bitmaps are lifted out of them and placed in a
  // new directory together.
  const Bytes small_bmp = ico_picture(saved(small, "ico"));
  const Bytes large_bmp = ico_picture(saved(large, "ico"));
  const Bytes largest_png = encode_png(Image(32, 32, largest.rgba)).value();

  // The largest picture is first here and in the middle in the next file, so choosing by position
  // would fail one of the two.
  auto bitmaps = decode_image(crafted_ico({{16, large_bmp}, {8, small_bmp}}));
  ASSERT_TRUE(bitmaps.has_value()) << bitmaps.error();
  EXPECT_EQ(bitmaps->rgba, large.rgba);

  auto mixed = decode_image(crafted_ico({{8, small_bmp}, {32, largest_png}, {16, large_bmp}}));
  ASSERT_TRUE(mixed.has_value()) << mixed.error();
  EXPECT_EQ(mixed->width, 32u);
  EXPECT_EQ(mixed->rgba, largest.rgba);
}

// ------------------------------------------------- truncated and corrupt

TEST(ImageDecode, EveryTruncationOfAValidFileIsRefused) {
  auto cases = lossless_cases();
  cases.push_back({"jpeg", saved(pattern(9, 7, true), "jpeg"), {}});
  for (const auto& c : cases) {
    // The whole file must decode first; otherwise the refusals below could come from a bad fixture
    // and not from the cut.
    ASSERT_TRUE(decode_image(c.file).has_value()) << c.name;
    // Each shorter length is tried, from the empty file to one missing just its last byte, so end
    // markers count as part of the picture.
    for (std::size_t n = 0; n < c.file.size(); ++n) {
      const Bytes cut(c.file.begin(), c.file.begin() + static_cast<long>(n));
      auto decoded = decode_image(cut);
      EXPECT_FALSE(decoded.has_value()) << c.name << " cut to " << n << " of " << c.file.size();
    }
  }
}

TEST(ImageDecode, CorruptFilesAreRefusedWithTheirReason) {
  const Pixels p = pattern(5, 3);
  Bytes bad_crc = crafted_png(p);
  // The last 20 bytes are the IEND chunk (12), the CRC of IDAT (4) and the Adler sum (4), so the
  // 30th byte from the end is pixel data.
  bad_crc[bad_crc.size() - 30] ^= 0x40;  // inside IDAT: its CRC no longer matches
  Bytes stray = saved(pattern(4, 4, true), "jpeg");
  // The length at bytes 4 and 5 includes itself, so 4 plus that length is the first byte after the
  // segment.
  stray.insert(stray.begin() + 4 + (stray[4] << 8 | stray[5]), 0x00);  // after the first segment
  const Bytes icon = saved(p, "ico");
  Bytes into_header = icon;
  // The header and one entry take 22 bytes, so offset 6 is where the entry itself begins.
  into_header[18] = 6;  // the picture's offset points into the directory
  const Bytes icon_picture = ico_picture(icon);
  // The directory records the shortened size, so the entry agrees with the file and only the
  // bitmap's own dimensions reveal that the mask is incomplete.
  Bytes icon_short = crafted_ico({{5, Bytes(icon_picture.begin(), icon_picture.end() - 4)}});
  const Bytes whole_png = crafted_png(p);
  const std::vector<int> indices{0, 1, 2, 3};

  const std::string prefix = "image could not be decoded: ";
  const std::string cut = prefix + "the data ends before the picture does";
  // In the GIF code case, a decoder that has read 4 and 0 can accept new codes up to 6, so 7
  // refers to an entry that does not exist. The PNG without IEND loses exactly 12 bytes: length,
  // type and CRC with no data.
  const struct {
    const char* name;
    Bytes file;
    std::string error;  // empty: any refusal
  } cases[] = {
      {"png, image data one row short", crafted_png(p, false, false, 2), ""},
      {"png, interlaced, last pass short", crafted_png(pattern(11, 9), false, true, 16), ""},
      {"png, bad CRC in the image data", bad_crc, ""},
      {"png without IEND", Bytes(whole_png.begin(), whole_png.end() - 12), cut},
      {"bmp, run-length data ends after one row", bmp_rle8({4, 1, 0, 0, 0, 1}), cut},
      {"bmp, run-length data without its end", bmp_rle8({4, 1, 0, 0, 4, 0, 0, 0}), cut},
      {"gif, picture data ends early", crafted_gif(2, 2, {0, 0, 2, 2, gif_codes({0, 1, 2})}), cut},
      {"gif, code out of range", crafted_gif(2, 2, {0, 0, 2, 2, {4, 0, 7, 5}}),
       prefix + "the GIF picture data is corrupt"},
      {"gif without trailer", crafted_gif(2, 2, {0, 0, 2, 2, gif_codes(indices)}, false), cut},
      {"jpeg, stray byte between segments", stray, prefix + "stray bytes between JPEG segments"},
      {"ico, picture inside the directory", into_header,
       prefix + "an ICO entry points into the header"},
      {"ico, mask cut short", icon_short, cut},
      {"ico with no pictures", Bytes{0, 0, 1, 0, 0, 0}, prefix + "the ICO file has no pictures"},
      {"empty", Bytes{}, prefix + "there is no data"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_image(c.file);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    // Cases with an empty text check just the shared prefix, leaving the exact reason open.
    if (!c.error.empty()) {
      EXPECT_EQ(decoded.error(), c.error) << c.name;
    }
    EXPECT_TRUE(decoded.error().starts_with(prefix)) << c.name << ": " << decoded.error();
  }
}

// Random damage to valid files: never a crash, and whatever decodes is
// consistent with its size.
TEST(ImageDecode, DamagedFilesNeverCrash) {
  // A fixed seed makes the damage the same on each run, so a crash can be reproduced.
  std::mt19937 random(20240611);
  auto cases = lossless_cases();
  cases.push_back({"jpeg", saved(pattern(9, 7, true), "jpeg"), {}});
  for (const auto& c : cases) {
    for (int round = 0; round < 400; ++round) {
      Bytes file = c.file;
      const int hits = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < hits; ++i)
        file[random() % file.size()] = static_cast<std::uint8_t>(random());
      auto decoded = decode_image(file);
      // Decoding may still succeed, because a hit can restore the old value or change just a
      // colour. What is then required is 4 bytes for each pixel of the reported size.
      if (decoded) {
        EXPECT_EQ(decoded->rgba.size(), std::size_t{decoded->width} * decoded->height * 4)
            << c.name;
      }
    }
  }
}

// ------------------------------------------------------------ the limits

Bytes jpeg_header(std::uint16_t w, std::uint16_t h) {
  // A start marker and a frame header with nothing after them. The length 17 covers itself (2),
  // the precision (1), both sides (4), the component count (1) and three components of 3 bytes;
  // height comes before width.
  Bytes jpeg{0xff, 0xd8, 0xff, 0xc0, 0, 17, 8};
  jpeg.insert(jpeg.end(), {static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 3});
  for (std::uint8_t id = 1; id <= 3; ++id) jpeg.insert(jpeg.end(), {id, 0x11, 0});
  return jpeg;
}

// The screen header alone, 13 bytes without palette or frame, so the size refusal has to come
// before a frame is looked for.
Bytes gif_header(std::uint16_t w, std::uint16_t h) {
  Bytes gif;
  append(gif, "GIF89a");
  le16(gif, w);
  le16(gif, h);
  for (std::uint8_t v : {0, 0, 0}) gif.push_back(v);
  return gif;
}

Bytes ico_bitmap_header(std::int32_t w, std::int32_t h) {
  Bytes dib;
  le32(dib, 40);
  le32(dib, static_cast<std::uint32_t>(w));
  // Icon bitmaps store twice the picture's height, for the colour rows and the mask rows: 16 is
  // written as 32. Unlike bmp_header, there is no file header in front.
  le32(dib, static_cast<std::uint32_t>(h * 2));
  le16(dib, 1);
  le16(dib, 32);
  for (int i = 0; i < 6; ++i) le32(dib, 0);
  return dib;
}

TEST(ImageDecode, HeadersOverTheLimitsAreRefusedWithTheirSize) {
  const std::string side = ": larger than 16384 on a side";
  const std::string bytes = ": larger than 256 MiB of RGBA";
  // A picture over both limits is reported for its side, as with 20000x20000. 10000x10000 passes
  // the side limit but needs 400,000,000 bytes, more than the 268,435,456 allowed. The icon
  // entries claim 256 with their 0 byte, so the reported size must come from the picture inside.
  const struct {
    const char* name;
    Bytes file;
    std::string error;
  } cases[] = {
      {"png 20000x20000", png_header(20000, 20000), "image is 20000\u00d720000" + side},
      {"png 16385x1", png_header(16385, 1), "image is 16385\u00d71" + side},
      {"png 1x16385", png_header(1, 16385), "image is 1\u00d716385" + side},
      {"png 10000x10000", png_header(10000, 10000), "image is 10000\u00d710000" + bytes},
      {"png 0x5", png_header(0, 5), "image is 0\u00d75: it has no pixels"},
      {"gif 20000x20000", gif_header(20000, 20000), "image is 20000\u00d720000" + side},
      {"gif 10000x10000", gif_header(10000, 10000), "image is 10000\u00d710000" + bytes},
      {"gif 0x0", gif_header(0, 0), "image is 0\u00d70: it has no pixels"},
      {"jpeg 16385x1", jpeg_header(16385, 1), "image is 16385\u00d71" + side},
      {"jpeg 10000x10000", jpeg_header(10000, 10000), "image is 10000\u00d710000" + bytes},
      {"bmp 20000x20000", bmp_header(20000, 20000), "image is 20000\u00d720000" + side},
      {"bmp 10000x-10000 (top-down)", bmp_header(10000, -10000),
       "image is 10000\u00d710000" + bytes},
      {"ico with a png picture 20000x20000", crafted_ico({{0, png_header(20000, 20000)}}),
       "image is 20000\u00d720000" + side},
      {"ico with a bitmap 16385x16", crafted_ico({{0, ico_bitmap_header(16385, 16)}}),
       "image is 16385\u00d716" + side},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.file), c.error) << c.name;
}

// The process's peak virtual memory, in KiB (VmPeak).
long peak_kib() {
  // Stays -1 when the status file cannot be opened or has no such line, which the caller treats as
  // a failure.
  long kib = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
      if (std::sscanf(line, "VmPeak: %ld kB", &kib) == 1) break;
    std::fclose(status);
  }
  return kib;
}

// 0 when the picture is refused for its size and the process never mapped
// memory for its pixels (400 MB) on the way.
int refused_without_allocating(const Bytes& file) {
  const long before = peak_kib();
  const auto decoded = decode_image(file);
  // The peak does not fall when memory is returned, so a buffer that was mapped and freed again
  // during decoding still shows.
  const long grown = peak_kib() - before;
  // The allowance of 64 MiB leaves room for ordinary working memory yet is far below the roughly
  // 390,625 KiB the pixels would take. Code 1 means memory grew or could not be measured; code 2
  // means the picture was not refused with the expected text.
  if (before < 0 || grown > 64 * 1024) return 1;
  return !decoded && decoded.error().ends_with("larger than 256 MiB of RGBA") ? 0 : 2;
}

// In a process of its own, whose peak memory the earlier tests did not set.
TEST(ImageDecodeDeathTest, OversizeHeadersAreRefusedBeforeAllocating) {
  // In this style the child runs the test program afresh, so its peak starts low; a plain fork
  // would carry over the parent's mappings.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, Bytes> cases[] = {
      {"png", png_header(10000, 10000)},
      {"gif", gif_header(10000, 10000)},
      {"bmp", bmp_header(10000, 10000)},
      {"jpeg", jpeg_header(10000, 10000)},
  };
  for (const auto& [name, file] : cases)
    EXPECT_EXIT(std::_Exit(refused_without_allocating(file)), ::testing::ExitedWithCode(0), "")
        << name;
}

TEST(ImageDecode, SizeRefusalAtTheBoundaries) {
  // 16384 x 4096 x 4 is 268,435,456 bytes, so the limit itself is allowed. One more row, 4097,
  // adds 65,536 bytes and is refused.
  EXPECT_EQ(image_size_refusal(16384, 4096), std::nullopt);  // exactly 256 MiB
  EXPECT_EQ(image_size_refusal(8192, 8192), std::nullopt);
  EXPECT_EQ(image_size_refusal(16384, 16384),
            "image is 16384\u00d716384: larger than 256 MiB of RGBA");
  EXPECT_EQ(image_size_refusal(16384, 4097),
            "image is 16384\u00d74097: larger than 256 MiB of RGBA");
  EXPECT_EQ(image_size_refusal(1, 16385), "image is 1\u00d716385: larger than 16384 on a side");
  EXPECT_EQ(image_size_refusal(5, 0), "image is 5\u00d70: it has no pixels");
}

// ------------------------------------------------------- other formats

TEST(ImageDecode, OtherFormatsAreRefusedEvenWithALoader) {
  const std::string refusal =
      "image could not be decoded: it is not a PNG, JPEG, GIF, ICO or BMP file";
  Bytes svg, xpm, text;
  append(svg,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
         "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>");
  append(xpm, "/* XPM */\nstatic char *x[] = {\"2 2 1 1\", \"a c #ff0000\", \"aa\", \"aa\"};\n");
  append(text, "hello");
  Bytes cursor = saved(pattern(4, 4), "ico");
  // The low byte of the type field: 1 marks an icon and 2 a cursor, while the rest of the file
  // stays a valid icon. The type must therefore be checked, not just the layout.
  cursor[2] = 2;  // the same container as a cursor file
  for (const Bytes& file : {svg, xpm, saved(pattern(4, 4), "tiff"), text, cursor})
    EXPECT_EQ(decode_error(file), refusal);
}

// ---------------------------------------------------------------- base64

TEST(Base64, RoundTripsEveryByteAndLength) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // These lengths cover each remainder modulo 3, and so no padding, one `=` and two. The last one
  // brings in all 256 byte values.
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 256}) {
    const Bytes data(all.begin(), all.begin() + static_cast<long>(n));
    const std::string text = base64_encode(data);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), data) << text;
  }
  EXPECT_EQ(base64_encode(Bytes{'M', 'a', 'n'}), "TWFu");
  // The bits of fb ff split into 62, 63 and 60, which exercises the two symbols that the URL
  // alphabet replaces.
  EXPECT_EQ(base64_decode("+/8="), (Bytes{0xfb, 0xff}));
}

TEST(Base64, RefusesWhatIsNotStrictBase64) {
  // Length is checked before characters, so the text ending in a newline is refused for its 5
  // characters and not for the newline. Visible characters are quoted in the message; spaces,
  // control bytes and non-ASCII bytes are given in hex.
  const struct {
    std::string_view text;
    std::string error;
  } cases[] = {
      {"QQ=", "its length (3) is not a multiple of 4"},
      {"QUJD\n", "its length (5) is not a multiple of 4"},
      {"QQ%A", "`%` at offset 2 is not a base64 character"},
      {"QQ A", "byte 0x20 at offset 2 is not a base64 character"},
      {"QUJ\xc3\xa9===", "byte 0xc3 at offset 3 is not a base64 character"},
      {"QQ=A", "`=` at offset 2 comes before the end"},
      {"Q===", "`=` at offset 1 comes before the end"},
      {"====", "`=` at offset 0 comes before the end"},
      {"QQ-_", "`-` at offset 2 is not a base64 character"},  // the URL alphabet
      {std::string_view("QQ\0A", 4), "byte 0x00 at offset 2 is not a base64 character"},
  };
  // The entry with a zero byte passes its length explicitly; built from the literal alone, the
  // view would end at that byte and have length 2.
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), "not valid base64: " + c.error) << c.text;
  }
}

// ------------------------------------------------------------- fit_within

// Left half one colour, right half another.
Image halves(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> left,
             std::array<std::uint8_t, 4> right) {
  // The split is at w / 2 rounded down, so a width of 3 gives one left column and two right ones.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      std::memcpy(rgba.data() + (std::size_t{y} * w + x) * 4, (x < w / 2 ? left : right).data(), 4);
  return Image(w, h, std::move(rgba));
}

// Does no bounds check: x and y must lie inside the image and its data must be complete, which the
// caller asserts beforehand.
std::array<std::uint8_t, 4> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  std::array<std::uint8_t, 4> out{};
  std::memcpy(out.data(), image.rgba.data() + (std::size_t{y} * image.width + x) * 4, 4);
  return out;
}

TEST(FitWithin, KeepsTheShapeAndTheColoursAtEverySize) {
  constexpr std::array<std::uint8_t, 4> red{220, 20, 30, 255};
  constexpr std::array<std::uint8_t, 4> blue{10, 40, 200, 128};
  struct Case {
    std::uint32_t w, h, side, want_w, want_h;
  };
  // The longer side becomes `side` and the other keeps the ratio: 200x100 within 64 gives 100 * 64
  // / 200 = 32. For 16384x2 within 256 the ratio gives about 0.03, which must be raised to 1.
  const Case cases[] = {
      {32, 16, 64, 32, 16},      // already inside: unchanged
      {64, 64, 64, 64, 64},      // exactly the side
      {200, 100, 64, 64, 32},    // a small reduction: the filter alone
      {16384, 1024, 64, 64, 4},  // far larger: sampled down first
      {16384, 2, 256, 256, 1},   // never less than one pixel on a side
      {3, 16384, 64, 1, 64},     // tall and thin
  };
  for (const auto& c : cases) {
    const Image fitted = fit_within(halves(c.w, c.h, red, blue), c.side);
    ASSERT_EQ(fitted.width, c.want_w) << c.w << "x" << c.h;
    ASSERT_EQ(fitted.height, c.want_h) << c.w << "x" << c.h;
    // A fatal check, because pixel() reads the data by position and would run past a buffer that
    // is too short.
    ASSERT_EQ(fitted.rgba.size(), std::size_t{c.want_w} * c.want_h * 4);
    // In a result this narrow the two halves can blend into the same column, so only its size is
    // checked.
    if (c.want_w < 4) continue;
    // The outer columns keep their half's colour (alpha too).
    for (std::uint32_t y = 0; y < fitted.height; ++y) {
      EXPECT_EQ(pixel(fitted, 0, y), red) << c.w << "x" << c.h << " row " << y;
      EXPECT_EQ(pixel(fitted, fitted.width - 1, y), blue) << c.w << "x" << c.h << " row " << y;
    }
  }
}

}  // namespace
}  // namespace taverix::shell
