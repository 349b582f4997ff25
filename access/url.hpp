#pragma once
// A URL parsed as the WHATWG URL standard does, for the subset this app
// meets: special schemes (http, https, ws, wss, ftp, file) and opaque-path
// schemes. Toolkit-free.
//
// Not implemented: internationalised domain names. A host that needs IDNA
// processing (non-ASCII after percent-decoding, or an "xn--" label) is
// refused with an error whose kind is `unsupported`.

#include <expected>
#include <string>
#include <string_view>

namespace taverix::access {

// Why a text is not a URL.
struct UrlError {
  enum class Kind {
    invalid,      // the standard refuses it too
    unsupported,  // valid by the standard, but outside what this parser implements
  };
  Kind kind = Kind::invalid;
  std::string message;
};

struct Url {
  std::string protocol;  // lower-case scheme, without ':'
  std::string username;
  std::string password;
  std::string hostname;  // canonical form (lower-case ASCII for special schemes)
  std::string port;      // empty for the scheme's default port
  std::string pathname;
  std::string search;  // without the leading '?'
  std::string hash;    // without the leading '#'

  // What the flat texts above cannot tell apart: a missing host and an empty
  // one, an opaque path, and a missing query or fragment and an empty one.
  bool has_host = false;
  bool has_opaque_path = false;
  bool has_query = false;
  bool has_fragment = false;

  // Parses `input`, relative to `base` when given.
  static std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);
  // The same, telling an invalid text from one this parser does not handle.
  static std::expected<Url, UrlError> parse_detailed(std::string_view input,
                                                     const Url* base = nullptr);

  std::string href() const;
};

}  // namespace taverix::access
