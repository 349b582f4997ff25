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
#include "shell/bridge/background.hpp"
#include "shell/modules/tables.hpp"
#include "shell/resources/image_codec.hpp"
#include "shell/resources/table.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<ImageModule>;

// The largest image file from_path reads.
constexpr std::uint64_t max_image_file_bytes = 64ull << 20;

template <typename T>
std::unexpected<CommandError> failed(T&& text) {
  return std::unexpected(CommandError{std::string(std::forward<T>(text))});
}

CommandResult hold(ResourceTable& resources, std::string_view webview, Pixels pixels) {
  auto image = std::make_shared<Image>(pixels.width, pixels.height, std::move(pixels.rgba));
  auto rid = resources.add(std::string(webview), std::move(image));
  if (!rid) return failed(std::move(rid.error()));
  return *rid;
}

// Processor time a decode may take: a second, and a generous multiple of what
// the pixels its header claims and its bytes explain (a 16384×4096 PNG takes
// 2 to 5 s; the sanitizers' builds run 2 to 3 times slower).
std::int64_t decode_budget_ns(std::span<const std::uint8_t> bytes) {
  const std::uint64_t pixels = std::min<std::uint64_t>(claimed_pixels(bytes), max_image_bytes / 4);
  return 1'000'000'000LL + 200 * static_cast<std::int64_t>(pixels) +
         100 * static_cast<std::int64_t>(bytes.size());
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path,
                                                                const std::string& shown);

// An image decoded off the main thread (from bytes, or from a file it reads
// there first), held as a resource of the page's document once done.
class DecodeJob final : public BackgroundJob {
 public:
  DecodeJob(Call& call, std::vector<std::uint8_t> bytes, std::string path = {},
            std::string shown = {})
      : resources_(call.state.resources),
        webview_(call.invocation.webview_label),
        later_(call.invocation.later),
        bytes_(std::move(bytes)),
        path_(std::move(path)),
        shown_(std::move(shown)) {
    cpu_budget_ns = decode_budget_ns(bytes_);
  }

  // The work itself, on whichever thread runs it.
  std::expected<Pixels, std::string> decode() {
    if (!path_.empty()) {
      TAVERIX_TRY(read, read_file(path_, shown_));
      bytes_ = std::move(read);
      cpu_budget_ns = decode_budget_ns(bytes_);
    }
    return decode_image(bytes_);
  }

  void run(const std::atomic<bool>&) noexcept override {
    try {
      result_ = decode();
    } catch (const std::exception& e) {
      result_ = std::unexpected(std::string("image could not be decoded: ") + e.what());
    }
    std::vector<std::uint8_t>().swap(bytes_);
  }

  void finish() noexcept override {
    if (!result_) return later_(std::unexpected(CommandError{std::move(result_.error())}));
    auto rid = hold(resources_, webview_, std::move(*result_));
    if (!rid) return later_(std::unexpected(std::move(rid.error())));
    later_(rid->dump());
  }

  void abandon(const std::string& why) noexcept override {
    later_(std::unexpected(CommandError{"image could not be decoded: " + why}));
  }

 private:
  ResourceTable& resources_;
  std::string webview_;
  AnswerLater later_;
  std::vector<std::uint8_t> bytes_;
  std::string path_;
  std::string shown_;
  std::expected<Pixels, std::string> result_ = std::unexpected(std::string());
};

// Decodes off the main thread when the call can be answered later, in place
// when it cannot.
CommandResult decode(Call& call, std::shared_ptr<DecodeJob> job) {
  if (!call.invocation.later) {
    auto pixels = job->decode();
    if (!pixels) return failed(std::move(pixels.error()));
    return hold(call.state.resources, call.invocation.webview_label, std::move(*pixels));
  }
  call.state.background.start(call.invocation.webview_label, std::move(job));
  return answered_later();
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
  return hold(call.state.resources, call.invocation.webview_label,
              Pixels{width, height, std::move(*bytes)});
}

// ----------------------------------------------------------- from_bytes

CommandResult from_bytes(Call& call) {
  TAVERIX_TRY(text, call.args.required<std::string>("bytes"));
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected(call.args.invalid("bytes", bytes.error()));
  return decode(call, std::make_shared<DecodeJob>(call, std::move(*bytes)));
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
      contained_path(path, call.state.folders.own(), PathNeed::existing, FolderItself::excluded);
  if (!resolved && resolved.error() == PathRefusal::outside)
    return failed("path `" + path + "` is outside the app's folders");
  if (!resolved)
    return failed("image file `" + path + "` could not be read: " + g_strerror(ENOENT));
  // Read and decoded off the main thread.
  return decode(call,
                std::make_shared<DecodeJob>(call, std::vector<std::uint8_t>(), *resolved, path));
}

// ------------------------------------------------------- reading an image

// The pixels as base64 text (up to 341 MiB of it), written off the main
// thread straight as the reply's JSON text.
class RgbaJob final : public BackgroundJob {
 public:
  RgbaJob(std::shared_ptr<const Image> image, AnswerLater later)
      : image_(std::move(image)), later_(std::move(later)) {
    cpu_budget_ns = 1'000'000'000LL + 20 * static_cast<std::int64_t>(image_->rgba.size());
  }
  void run(const std::atomic<bool>&) noexcept override {
    try {
      text_ = "\"" + base64_encode(image_->rgba) + "\"";
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
  }
  void finish() noexcept override {
    if (!failure_.empty())
      return later_(std::unexpected(CommandError{"image could not be read: " + failure_}));
    later_(std::move(text_));
  }
  void abandon(const std::string& why) noexcept override {
    later_(std::unexpected(CommandError{"image could not be read: " + why}));
  }

 private:
  std::shared_ptr<const Image> image_;
  AnswerLater later_;
  std::string text_;
  std::string failure_;
};

CommandResult rgba(Call& call) {
  TAVERIX_TRY(image, call.args.resource<Image>("rid", call.state.resources));
  if (!call.invocation.later) return base64_encode(image->rgba);
  call.state.background.start(call.invocation.webview_label,
                              std::make_shared<RgbaJob>(std::move(image), call.invocation.later));
  return answered_later();
}

CommandResult size(Call& call) {
  TAVERIX_TRY(image, call.args.resource<Image>("rid", call.state.resources));
  return nlohmann::json{{"width", image->width}, {"height", image->height}};
}

constexpr CommandOf<ImageModule> commands[] = {
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"new", make},
    {"rgba", rgba},
    {"size", size},
};

}  // namespace

extern const ModuleTable<ImageModule> image_module{"image", commands};

}  // namespace taverix::shell
