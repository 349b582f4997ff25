// Renders an SVG icon at one square size, for the build.
//   taverix-render-icon <input.svg> <size> <output.png | output.rgba>
// A ".png" output is an ordinary PNG; a ".rgba" output is raw pixels: 8-bit
// red, green, blue, alpha, rows from the top, not premultiplied, exactly
// size * size * 4 bytes.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct GObjectUnref {
  void operator()(void* object) const noexcept { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};

using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, ContextDestroy>;

std::expected<Surface, std::string> render(const char* path, int size) {
  GError* raw_error = nullptr;
  Handle handle{rsvg_handle_new_from_file(path, &raw_error)};
  Error error{raw_error};
  if (!handle) return std::unexpected(std::string("cannot load ") + path + ": " + error->message);

  Surface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size)};
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected("cannot create a cairo surface");
  Context cr{cairo_create(surface.get())};
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GOOD);
  const RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error)) {
    error.reset(raw_error);
    return std::unexpected(std::string("cannot render ") + path + ": " + error->message);
  }
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("cairo: ") + cairo_status_to_string(cairo_status(cr.get())));
  cairo_surface_flush(surface.get());
  return surface;
}

// Cairo keeps native-endian 32-bit words of premultiplied ARGB; undo both.
std::vector<std::uint8_t> straight_rgba(cairo_surface_t* surface) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t a = pixel >> 24;
      const auto straight = [a](std::uint32_t c) -> std::uint8_t {
        if (a == 0) return 0;
        const std::uint32_t v = (c * 255 + a / 2) / a;
        return static_cast<std::uint8_t>(v > 255 ? 255 : v);
      };
      out.push_back(straight((pixel >> 16) & 0xff));
      out.push_back(straight((pixel >> 8) & 0xff));
      out.push_back(straight(pixel & 0xff));
      out.push_back(static_cast<std::uint8_t>(a));
    }
  }
  return out;
}

bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <input.svg> <size> <output.png|output.rgba>\n", argv[0]);
    return 2;
  }
  const std::string_view size_text = argv[2];
  int size = 0;
  const auto [end, ec] =
      std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
  if (ec != std::errc{} || end != size_text.data() + size_text.size() || size < 1 || size > 4096) {
    std::fprintf(stderr, "taverix-render-icon: bad size \"%s\"\n", argv[2]);
    return 2;
  }
  const std::string_view output = argv[3];

  auto surface = render(argv[1], size);
  if (!surface) {
    std::fprintf(stderr, "taverix-render-icon: %s\n", surface.error().c_str());
    return 1;
  }
  if (output.ends_with(".png")) {
    if (cairo_surface_write_to_png(surface->get(), argv[3]) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "taverix-render-icon: cannot write %s\n", argv[3]);
      return 1;
    }
  } else if (output.ends_with(".rgba")) {
    if (!write_file(argv[3], straight_rgba(surface->get()))) {
      std::fprintf(stderr, "taverix-render-icon: cannot write %s\n", argv[3]);
      return 1;
    }
  } else {
    std::fprintf(stderr, "taverix-render-icon: output must end in .png or .rgba\n");
    return 2;
  }
  return 0;
}
