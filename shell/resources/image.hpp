#pragma once
// An image resource: straight-alpha RGBA rows, 4 bytes a pixel. Toolkit-free.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "shell/resources/table.hpp"

namespace taverix::shell {

struct Image final : Resource {
  Image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels)
      : width(w), height(h), rgba(std::move(pixels)) {}
  std::string_view kind() const override { return "image"; }

  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

// Limits on what is decoded or made: a side, and the decoded RGBA size.
inline constexpr std::uint32_t max_image_side = 16384;
inline constexpr std::uint64_t max_image_bytes = 256ull << 20;

}  // namespace taverix::shell
