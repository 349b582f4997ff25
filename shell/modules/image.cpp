// plugin:image|* -- images a page makes from RGBA pixels, from an encoded
// file's bytes or from a file in the app's own folders, and reads back.
// Each image is a resource of the document that made it.

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "shell/app_folders.hpp"
#include "shell/modules/module.hpp"
#include "shell/resources/image_codec.hpp"
#include "shell/state.hpp"

namespace taverix::shell {
namespace {

// The largest image file from_path reads.
constexpr std::uint64_t max_image_file_bytes = 64ull << 20;

template <typename T>
std::unexpected<CommandError> failed(T&& text) {
  return std::unexpected(CommandError{std::string(std::forward<T>(text))});
}

CommandResult hold(Call& call, Pixels pixels) {
  auto image = std::make_shared<Image>(pixels.width, pixels.height, std::move(pixels.rgba));
  auto rid = call.state.resources.add(std::string(call.invocation.webview_label), std::move(image));
  if (!rid) return failed(std::move(rid.error()));
  return *rid;
}

CommandResult decoded(Call& call, std::span<const std::uint8_t> bytes) {
  auto pixels = decode_image(bytes);
  if (!pixels) return failed(std::move(pixels.error()));
  return hold(call, std::move(*pixels));
}

// ------------------------------------------------------------------ new

CommandResult make(Call& call) {
  TAVERIX_TRY(rgba, call.args.required<std::string>("rgba"));
  std::array<std::uint32_t, 2> size{};
  constexpr std::array<const char*, 2> keys{"width", "height"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TAVERIX_TRY(value, call.args.required<std::int64_t>(keys[i]));
    if (value < 1 || value > max_image_side)
      return std::unexpected(call.args.invalid(keys[i], "expected an integer from 1 to " +
                                                            std::to_string(max_image_side) +
                                                            ", got " + std::to_string(value)));
    size[i] = static_cast<std::uint32_t>(value);
  }
  const auto [width, height] = size;
  if (auto refusal = image_size_refusal(width, height)) return failed(std::move(*refusal));
  auto bytes = base64_decode(rgba);
  if (!bytes) return std::unexpected(call.args.invalid("rgba", bytes.error()));
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (bytes->size() != expected)
    return std::unexpected(
        call.args.invalid("rgba", "expected " + std::to_string(expected) + " bytes (" +
                                      std::to_string(width) + "\u00d7" + std::to_string(height) +
                                      "\u00d74), got " + std::to_string(bytes->size())));
  return hold(call, Pixels{width, height, std::move(*bytes)});
}

// ----------------------------------------------------------- from_bytes

CommandResult from_bytes(Call& call) {
  TAVERIX_TRY(text, call.args.required<std::string>("bytes"));
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected(call.args.invalid("bytes", bytes.error()));
  return decoded(call, *bytes);
}

// ------------------------------------------------------------ from_path

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The file's bytes; nothing but a regular file, no larger than the cap.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path,
                                                                const std::string& shown) {
  const auto unreadable = [&](int error) {
    return std::unexpected("image file `" + shown + "` could not be read: " + g_strerror(error));
  };
  // The last component must not have turned into a link since it was
  // resolved; a FIFO must not block the call.
  Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return unreadable(errno);
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return unreadable(errno);
  if (!S_ISREG(info.st_mode))
    return std::unexpected("image file `" + shown + "` is not a regular file");
  const auto too_large = [&](std::uint64_t size) {
    return std::unexpected("image file `" + shown + "` is " + std::to_string(size) +
                           " bytes: larger than " + std::to_string(max_image_file_bytes >> 20) +
                           " MiB");
  };
  if (static_cast<std::uint64_t>(info.st_size) > max_image_file_bytes)
    return too_large(static_cast<std::uint64_t>(info.st_size));
  // One byte more than the cap, in case the file grows meanwhile.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > max_image_file_bytes) return too_large(got);
      bytes.resize(std::min<std::size_t>(got * 2, max_image_file_bytes + 1));
    }
    const ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

CommandResult from_path(Call& call) {
  TAVERIX_TRY(path, call.args.required<std::string>("path"));
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return std::unexpected(call.args.invalid("path", "expected an absolute path"));
  // Where it really leads decides; a file that does not exist is told apart
  // only inside the app's folders.
  const auto resolved =
      contained_path(path, call.state.folders->own(), PathNeed::existing, FolderItself::excluded);
  if (!resolved && resolved.error() == PathRefusal::outside)
    return failed("path `" + path + "` is outside the app's folders");
  if (!resolved)
    return failed("image file `" + path + "` could not be read: " + g_strerror(ENOENT));
  auto bytes = read_file(*resolved, path);
  if (!bytes) return failed(std::move(bytes.error()));
  return decoded(call, *bytes);
}

// ------------------------------------------------------- reading an image

CommandResult rgba(Call& call) {
  TAVERIX_TRY(image, call.args.resource<Image>("rid", call.state.resources));
  return base64_encode(image->rgba);
}

CommandResult size(Call& call) {
  TAVERIX_TRY(image, call.args.resource<Image>("rid", call.state.resources));
  return nlohmann::json{{"width", image->width}, {"height", image->height}};
}

constexpr Command commands[] = {
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"new", make},
    {"rgba", rgba},
    {"size", size},
};

}  // namespace

extern const ModuleTable image_module{"image", commands};

}  // namespace taverix::shell
