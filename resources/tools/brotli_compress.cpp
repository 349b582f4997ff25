// Compresses one file into a standard Brotli stream (RFC 7932), for the build.
//   taverix-brotli <input> <output>
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input> <output>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "taverix-brotli: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in), {}};

  std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(input.size()));
  std::size_t size = output.size();
  if (output.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             input.size(), input.data(), &size, output.data())) {
    std::fprintf(stderr, "taverix-brotli: cannot compress %s\n", argv[1]);
    return 1;
  }
  output.resize(size);

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(output.data()),
            static_cast<std::streamsize>(output.size()));
  if (!out) {
    std::fprintf(stderr, "taverix-brotli: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
