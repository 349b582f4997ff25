#pragma once
// URL patterns as the WHATWG URL Pattern standard defines them, limited to the
// features the grant's pattern texts need. A pattern text outside them does
// not compile. Toolkit-free.

#include <expected>
#include <string>
#include <string_view>

#include "access/url.hpp"

namespace taverix::access {

class UrlPattern {
 public:
  // Compiles a grant pattern text with the grant's completions: a missing or
  // empty path and the path "/" become "*", a missing or empty query or
  // fragment becomes "*", a host without a port fixes the default port, and
  // user name and password stay wildcards.
  static std::expected<UrlPattern, std::string> compile_grant(std::string_view text);

  bool test(const Url& url) const;
  const std::string& text() const { return text_; }

  // (The helper that implements this class adds what the standard's
  // constructor-string / dictionary forms and the conformance tests need.)

 private:
  std::string text_;
};

}  // namespace taverix::access
