#pragma once
// A URL parsed as the WHATWG URL standard does, for the subset this app
// meets: special schemes (http, https, ws, wss, ftp, file) and opaque-path
// schemes. Toolkit-free.

#include <expected>
#include <string>
#include <string_view>

namespace taverix::access {

struct Url {
  std::string protocol;  // lower-case scheme, without ':'
  std::string username;
  std::string password;
  std::string hostname;  // canonical form (lower-case ASCII for special schemes)
  std::string port;      // empty for the scheme's default port
  std::string pathname;
  std::string search;    // without the leading '?'
  std::string hash;      // without the leading '#'

  // Parses `input`, relative to `base` when given.
  static std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

  std::string href() const;
};

}  // namespace taverix::access
