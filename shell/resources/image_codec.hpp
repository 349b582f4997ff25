#pragma once
// Image files to pixels and back, and the base64 text that pages send binary
// data in. Toolkit-free header; the GTK layer implements it on gdk-pixbuf.
//
// Decoding takes untrusted bytes from pages and the app's folders: only PNG,
// JPEG, GIF, ICO and BMP are read (told by their first bytes, never by a
// name), a picture over the limits in image.hpp is refused from its header
// before any pixel memory is taken, and a file that does not decode whole
// (truncated, or its data cut short) is refused rather than half drawn.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/resources/image.hpp"

namespace taverix::shell {

// Straight-alpha RGBA rows of a decoded picture.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

// Why a width x height picture may not be held, or nullopt when it may:
// "image is <w>×<h>: larger than 16384 on a side", "...: larger than 256 MiB
// of RGBA" or "...: it has no pixels".
std::optional<std::string> image_size_refusal(std::uint64_t width, std::uint64_t height);

// Decodes an encoded PNG, JPEG, GIF (its first frame), ICO (its largest
// picture) or BMP. A JPEG's recorded orientation is applied. Errors are
// whole sentences: a size refusal above, or "image could not be decoded: ...".
std::expected<Pixels, std::string> decode_image(std::span<const std::uint8_t> bytes);

// The pixels a file's header claims (its largest picture's width × height),
// read without decoding; 0 when it tells none. What decoding it should cost.
std::uint64_t claimed_pixels(std::span<const std::uint8_t> bytes);

// Menu item icons are shown at menu text size: the window's and the tray's
// menus take a page's image scaled down to at most this on a side.
inline constexpr std::uint32_t max_menu_icon_side = 64;

// The image, or a copy scaled down (keeping its shape, never less than one
// pixel on a side) to at most `side` pixels on either side. What it costs is
// bounded by `side`, not by the image: a picture many times larger is first
// sampled down to a few times `side`.
Image fit_within(const Image& image, std::uint32_t side);

// The picture as a PNG file (for icons handed to other programs).
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);

// Base64 text (standard alphabet, padded to a multiple of 4) to bytes. Text
// with anything else in it is refused with the reason, e.g. "`%` at offset 3
// is not a base64 character".
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace taverix::shell
