#pragma once
// URL patterns as the WHATWG URL Pattern standard defines them, limited to the
// features the grant's pattern texts need. A pattern text outside them does
// not compile. Toolkit-free.
//
// Implemented: literal text (with '\' escapes) and the full wildcard '*' in
// every component, including a '*' inside a component ("/foo/*",
// "*.example.com"); the constructor-string and dictionary forms with an
// optional base URL; default-port handling; the ignoreCase option.
// Refused with an error of kind `unsupported`: named groups (":id"), regexp
// groups ("(...)"), modifiers ('?', '+', '*' after a wildcard) and "{...}"
// groups.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/url.hpp"

namespace taverix::access {

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::array<UrlComponent, 8> url_components = {
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password, UrlComponent::hostname,
    UrlComponent::port,     UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash};
std::string_view component_name(UrlComponent component);

// The dictionary form of a pattern, or of an input to match.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](UrlComponent component);
  const std::optional<std::string>& operator[](UrlComponent component) const;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct PatternError {
  enum class Kind {
    invalid,      // the standard refuses the text too
    unsupported,  // a feature this implementation does not have
  };
  Kind kind = Kind::invalid;
  std::string message;
};

struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::string>> groups;  // name -> captured text
};

struct UrlPatternResult {
  std::array<UrlPatternComponentResult, 8> components;
  const UrlPatternComponentResult& operator[](UrlComponent component) const {
    return components[static_cast<std::size_t>(component)];
  }
};

class UrlPattern {
 public:
  // Compiles a grant pattern text with the grant's completions: a missing or
  // empty path and the path "/" become "*", a missing or empty query or
  // fragment becomes "*", a host without a port fixes the default port, and
  // user name and password stay wildcards.
  static std::expected<UrlPattern, std::string> compile_grant(std::string_view text);

  // The standard's constructor forms: a constructor string with an optional
  // base URL, or a dictionary.
  static std::expected<UrlPattern, PatternError> create(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
      UrlPatternOptions options = {});
  static std::expected<UrlPattern, PatternError> create(const UrlPatternInit& init,
                                                        UrlPatternOptions options = {});

  bool test(const Url& url) const;

  // The standard's exec(): nullopt when the input does not match (or is not
  // a URL); an error only when the input needs a URL feature this parser does
  // not implement.
  std::expected<std::optional<UrlPatternResult>, PatternError> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  std::expected<std::optional<UrlPatternResult>, PatternError> exec(
      const UrlPatternInit& input) const;

  const std::string& text() const { return text_; }
  // The normalised pattern string of one component, as the standard's
  // getters give it (e.g. "*", "/foo/*", "*.example.com").
  const std::string& component(UrlComponent c) const {
    return components_[static_cast<std::size_t>(c)].pattern;
  }

  // A compiled component: literal texts with one full wildcard between each
  // two of them, matched anchored at both ends.
  struct Component {
    std::string pattern;
    std::vector<std::string> literals{""};  // size() == wildcards + 1
    bool ignore_case = false;

    bool matches(std::string_view value) const;
    // The same, giving the [begin, end) of every wildcard's text in `spans`.
    bool capture(std::string_view value, std::vector<std::size_t>& spans) const;

   private:
    // Whether literal k and everything after it match from `pos`. `failed`
    // remembers the (k, pos) found not to match, so that no start is tried
    // twice: without it many wildcards take exponential time.
    bool match_from(std::string_view value, std::size_t k, std::size_t pos,
                    std::vector<std::size_t>* spans, std::vector<bool>& failed) const;
  };

 private:
  std::optional<UrlPatternResult> match_values(const std::array<std::string, 8>& values) const;

  std::string text_;
  std::array<Component, 8> components_;
};

}  // namespace taverix::access
