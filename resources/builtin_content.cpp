#include "resources/builtin_content.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

#include "base/expected.hpp"

namespace taverix::resources {
namespace {

struct DecoderDestroy {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDestroy>;

std::string table_path(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string out;
  out.reserve(path.size() + 1);
  out += '/';
  out += path;
  return out;
}

// The whole stream into a fresh buffer. Anything short of one complete stream
// that uses every stored byte is an error: partial output never counts.
std::expected<std::string, std::string> decompress(std::string_view stream) {
  Decoder decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
  if (!decoder) return std::unexpected(std::string("cannot create a Brotli decoder"));

  std::string out;
  std::array<std::uint8_t, 16 * 1024> chunk;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t available_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0)
          return std::unexpected(std::string("bytes after the end of the Brotli stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return std::unexpected(std::string("truncated Brotli stream"));
      case BROTLI_DECODER_RESULT_ERROR:
        break;
    }
    return std::unexpected(std::string("corrupt Brotli stream (") +
                           BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) +
                           ")");
  }
}

}  // namespace

std::expected<std::optional<std::string>, std::string> BuiltinContent::get(
    std::string_view path) const {
  const std::string key = table_path(path);
  for (const ContentEntry& entry : entries_) {
    if (entry.path != key) continue;
    auto bytes = decompress(entry.brotli);
    if (!bytes) return std::unexpected("built-in content " + key + ": " + bytes.error());
    return std::optional<std::string>(std::move(*bytes));
  }
  return std::optional<std::string>();
}

std::expected<std::optional<ServedContent>, std::string> serve(const BuiltinContent& content,
                                                               std::string_view path) {
  const std::string asked = path.empty() ? std::string("index.html") : std::string(path);
  const std::array<std::string, 4> candidates{asked, asked + ".html", asked + "/index.html",
                                              std::string("index.html")};
  for (const std::string& candidate : candidates) {
    TAVERIX_TRY(found, content.get(candidate));
    if (found) return ServedContent{table_path(candidate), std::move(*found)};
  }
  return std::nullopt;
}

}  // namespace taverix::resources
