// Writes a page script with the app's command list filled in: the one
// occurrence of __TAVERIX_GRANTED_COMMANDS__ in <input.js> becomes a JSON
// object of module -> command names, in the list's order:
//   {"app":["bundle_type",...],"event":["emit",...],...}
// (the same text as JSON.stringify of the test double's GRANTED).
//   taverix-fill-commands <commands.txt> <input.js> <output.js>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "access/command_list.hpp"

namespace {

constexpr std::string_view token = "__TAVERIX_GRANTED_COMMANDS__";

bool read(const char* file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), {});
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <commands.txt> <input.js> <output.js>\n", argv[0]);
    return 2;
  }
  std::string list_text, script;
  if (!read(argv[1], list_text) || !read(argv[2], script)) {
    std::fprintf(stderr, "taverix-fill-commands: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const auto listed = taverix::access::parse_command_list(list_text);
  if (!listed) {
    std::fprintf(stderr, "%s: %s\n", argv[1], listed.error().c_str());
    return 1;
  }
  const std::size_t at = script.find(token);
  if (at == std::string::npos || script.find(token, at + 1) != std::string::npos) {
    std::fprintf(stderr, "taverix-fill-commands: %s must hold %s once\n", argv[2],
                 std::string(token).c_str());
    return 1;
  }

  // Modules and commands are [a-z_] names (the parser checks), so nothing
  // needs escaping. A module's commands are together in the list.
  std::string json = "{";
  std::string_view module;
  for (const auto& c : *listed) {
    if (c.module != module) {
      if (!module.empty()) json += "],";
      json += "\"" + std::string(c.module) + "\":[";
      module = c.module;
    } else {
      json += ",";
    }
    json += "\"" + std::string(c.command) + "\"";
  }
  json += module.empty() ? "}" : "]}";

  script.replace(at, token.size(), json);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << script;
  out.close();
  if (!out) {
    std::fprintf(stderr, "taverix-fill-commands: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
