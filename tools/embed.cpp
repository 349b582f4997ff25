// Writes a C++ source and header that hold the bytes of one file.
//   taverix-embed <input> <namespace> <symbol> <output.cpp> <output.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <input> <namespace> <symbol> <output.cpp> <output.hpp>\n",
                 argv[0]);
    return 2;
  }
  const std::string input = argv[1], ns = argv[2], symbol = argv[3];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "taverix-embed: cannot read %s\n", input.c_str());
    return 1;
  }
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};

  std::ofstream hpp(argv[5], std::ios::trunc);
  hpp << "#pragma once\n#include <string_view>\nnamespace " << ns
      << " {\nextern const std::string_view " << symbol << ";\n}\n";

  std::ofstream cpp(argv[4], std::ios::trunc);
  cpp << "#include \"" << symbol << ".embed.hpp\"\nnamespace " << ns << " {\nnamespace {\n"
      << "alignas(16) const char data[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) cpp << "\n ";
    cpp << ' ' << static_cast<int>(static_cast<signed char>(bytes[i])) << ',';
  }
  cpp << "\n 0};\n}  // namespace\nconst std::string_view " << symbol << "{data, " << bytes.size()
      << "};\n}  // namespace " << ns << "\n";
  hpp.close();
  cpp.close();
  if (!hpp || !cpp) {
    std::fprintf(stderr, "taverix-embed: cannot write %s\n", !hpp ? argv[5] : argv[4]);
    return 1;
  }
  return 0;
}
