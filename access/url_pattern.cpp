// URL patterns: the standard's tokenizer, pattern parser and constructor
// string parser, cut down to literal text and full wildcards; matching works
// on the part list directly instead of through a regular expression.

#include "access/url_pattern.hpp"

#include <algorithm>
#include <cstring>

#include "access/url_parser.hpp"
#include "base/expected.hpp"

namespace taverix::access {
namespace {

using detail::decode_utf8;
using detail::encode_utf8;

std::unexpected<PatternError> invalid(std::string message) {
  return std::unexpected(PatternError{PatternError::Kind::invalid, std::move(message)});
}
std::unexpected<PatternError> unsupported(std::string message) {
  return std::unexpected(PatternError{PatternError::Kind::unsupported, std::move(message)});
}
std::unexpected<PatternError> from_url_error(UrlError e) {
  return std::unexpected(PatternError{e.kind == UrlError::Kind::unsupported
                                          ? PatternError::Kind::unsupported
                                          : PatternError::Kind::invalid,
                                      std::move(e.message)});
}

// ---------------------------------------------------------------------------
// Tokens

enum class TokenType {
  open,
  close,
  regexp,
  name,
  chr,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char,
};

struct Token {
  TokenType type;
  std::size_t index;  // code point index of the token in the input
  std::u32string value;
};

// JavaScript identifier code points. ASCII is exact; beyond ASCII this is an
// approximation (letters and most symbols count), which only decides where a
// named group ends: named groups are refused anyway.
bool is_name_code_point(char32_t c, bool first) {
  if (c < 0x80) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alpha || c == '$' || c == '_') return true;
    return !first && c >= '0' && c <= '9';
  }
  if (c == 0x200C || c == 0x200D) return !first;
  if (c == 0x203F || c == 0x2040) return !first;
  if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x206F) return false;  // spaces and punctuation
  if (c == 0x3000 || c == 0xFEFF) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;    // private use
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;    // specials, U+FFFD
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;  // emoji and pictographs
  return true;
}

bool is_ascii(char32_t c) { return c < 0x80; }

std::expected<std::vector<Token>, PatternError> tokenize(std::u32string_view input, bool strict) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t length) {
    tokens.push_back(Token{type, index, std::u32string(input.substr(value_pos, length))});
    index = next;
  };
  // In strict mode an error ends tokenizing; in lenient mode the offending
  // text becomes an invalid-char token.
  bool failed = false;
  std::string failure;
  auto error = [&](std::size_t next, std::size_t value_pos, const char* why) {
    if (strict) {
      failed = true;
      failure = why;
      return;
    }
    add(TokenType::invalid_char, next, value_pos, next - value_pos);
  };

  while (index < input.size() && !failed) {
    const char32_t c = input[index];
    const std::size_t next = index + 1;
    if (c == '*') {
      add(TokenType::asterisk, next, index, 1);
    } else if (c == '+' || c == '?') {
      add(TokenType::other_modifier, next, index, 1);
    } else if (c == '\\') {
      if (index == input.size() - 1)
        error(next, index, "a trailing '\\' escapes nothing");
      else
        add(TokenType::escaped_char, next + 1, next, 1);
    } else if (c == '{') {
      add(TokenType::open, next, index, 1);
    } else if (c == '}') {
      add(TokenType::close, next, index, 1);
    } else if (c == ':') {
      std::size_t pos = next;
      while (pos < input.size() && is_name_code_point(input[pos], pos == next)) ++pos;
      if (pos <= next)
        error(next, index, "':' is not followed by a group name");
      else
        add(TokenType::name, pos, next, pos - next);
    } else if (c == '(') {
      int depth = 1;
      std::size_t pos = next;
      const std::size_t start = pos;
      bool bad = false;
      const char* why = "";
      while (pos < input.size()) {
        const char32_t r = input[pos];
        std::size_t after = pos + 1;
        if (!is_ascii(r)) {
          bad = true;
          why = "a regexp group holds a non-ASCII code point";
          break;
        }
        if (pos == start && r == '?') {
          bad = true;
          why = "a regexp group starts with '?'";
          break;
        }
        if (r == '\\') {
          if (pos == input.size() - 1) {
            bad = true;
            why = "a regexp group ends with '\\'";
            break;
          }
          if (!is_ascii(input[after])) {
            bad = true;
            why = "a regexp group holds a non-ASCII code point";
            break;
          }
          pos = after + 1;
          continue;
        }
        if (r == ')') {
          if (--depth == 0) {
            pos = after;
            break;
          }
        } else if (r == '(') {
          ++depth;
          if (pos == input.size() - 1 || input[after] != '?') {
            bad = true;
            why = "a nested regexp group must be non-capturing";
            break;
          }
        }
        pos = after;
      }
      if (bad) {
        error(start, index, why);
      } else if (depth != 0) {
        error(start, index, "a regexp group is not closed");
      } else if (pos - start - 1 == 0) {
        error(start, index, "a regexp group is empty");
      } else {
        add(TokenType::regexp, pos, start, pos - start - 1);
      }
    } else {
      add(TokenType::chr, next, index, 1);
    }
  }
  if (failed) return invalid(failure);
  add(TokenType::end, index, index, 0);
  return tokens;
}

// ---------------------------------------------------------------------------
// Parts

struct Options {
  char32_t delimiter = 0;  // 0: none
  char32_t prefix = 0;     // 0: none
  bool ignore_case = false;
};
constexpr Options default_options{};
constexpr Options hostname_options{'.', 0, false};
constexpr Options pathname_options{'/', '/', false};

using EncodingCallback = std::expected<std::string, PatternError> (*)(std::string_view);

struct Part {
  bool wildcard = false;
  std::string value;   // fixed text, encoded
  std::string prefix;  // text before a wildcard, encoded
};

std::expected<std::vector<Part>, PatternError> parse_pattern_string(std::u32string_view input,
                                                                    const Options& options,
                                                                    EncodingCallback encode) {
  TAVERIX_TRY(tokens, tokenize(input, true));
  std::vector<Part> parts;
  std::u32string pending;
  std::size_t i = 0;
  auto try_consume = [&](TokenType type) -> const Token* {
    if (tokens[i].type != type) return nullptr;
    return &tokens[i++];
  };
  auto flush_pending = [&]() -> std::expected<void, PatternError> {
    if (pending.empty()) return {};
    TAVERIX_TRY(encoded, encode(encode_utf8(pending)));
    pending.clear();
    parts.push_back(Part{false, std::move(encoded), {}});
    return {};
  };

  while (i < tokens.size()) {
    const Token* char_token = try_consume(TokenType::chr);
    if (try_consume(TokenType::name) != nullptr)
      return unsupported("named groups (\":name\") are not supported");
    if (try_consume(TokenType::regexp) != nullptr)
      return unsupported("regexp groups (\"(...)\") are not supported");
    if (try_consume(TokenType::asterisk) != nullptr) {
      std::u32string prefix = char_token != nullptr ? char_token->value : U"";
      if (!prefix.empty() && (options.prefix == 0 || prefix != std::u32string(1, options.prefix))) {
        pending += prefix;
        prefix.clear();
      }
      TAVERIX_CHECK(flush_pending());
      if (try_consume(TokenType::other_modifier) != nullptr ||
          try_consume(TokenType::asterisk) != nullptr)
        return unsupported("modifiers ('?', '+', '*') after a wildcard are not supported");
      std::string encoded_prefix;
      if (!prefix.empty()) {
        TAVERIX_TRY(encoded, encode(encode_utf8(prefix)));
        encoded_prefix = std::move(encoded);
      }
      parts.push_back(Part{true, {}, std::move(encoded_prefix)});
      continue;
    }
    const Token* fixed = char_token != nullptr ? char_token : try_consume(TokenType::escaped_char);
    if (fixed != nullptr) {
      pending += fixed->value;
      continue;
    }
    if (tokens[i].type == TokenType::open)
      return unsupported("groups (\"{...}\") are not supported");
    TAVERIX_CHECK(flush_pending());
    if (try_consume(TokenType::end) == nullptr) {
      const Token& t = tokens[i];
      return invalid("unexpected \"" + encode_utf8(t.value) + "\" at position " +
                     std::to_string(t.index));
    }
  }
  return parts;
}

std::string escape_pattern_string(std::string_view input) {
  std::string out;
  for (const char c : input) {
    if (std::strchr("+*?:{}()\\", c) != nullptr && c != '\0') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The standard's "generate a pattern string", for parts of this subset.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  const std::string prefix_cp =
      options.prefix != 0 ? std::string(1, static_cast<char>(options.prefix)) : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    if (!part.wildcard) {
      result += escape_pattern_string(part.value);
      continue;
    }
    bool needs_grouping = !part.prefix.empty() && part.prefix != prefix_cp;
    if (!needs_grouping && part.prefix.empty() && previous != nullptr && !previous->wildcard &&
        !prefix_cp.empty() && previous->value.ends_with(prefix_cp))
      needs_grouping = true;
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (previous == nullptr || !previous->wildcard || needs_grouping || !part.prefix.empty())
      result += '*';
    else
      result += "(.*)";
    if (needs_grouping) result += '}';
  }
  return result;
}

// ---------------------------------------------------------------------------
// Canonicalisation callbacks

detail::UrlRecord dummy_url() {
  detail::UrlRecord url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path = {""};
  return url;
}

std::expected<std::string, PatternError> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = detail::parse_record(std::string(value) + "://dummy.invalid/");
  if (!url) return invalid("\"" + std::string(value) + "\" is not a valid scheme");
  return url->scheme;
}

std::expected<std::string, PatternError> canonicalize_userinfo(std::string_view value) {
  return detail::percent_encode(value, detail::EncodeSet::userinfo);
}

std::expected<std::string, PatternError> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = dummy_url();
  if (auto r = detail::basic_parse(value, nullptr, url, detail::State::hostname); !r)
    return from_url_error(std::move(r.error()));
  return url.host.value_or("");
}

std::expected<std::string, PatternError> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':')
      return invalid("\"" + std::string(value) + "\" is not an IPv6 address");
    out.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
  }
  return out;
}

// Without a scheme no port is a default port: a pattern's "443" must stay
// "443" (the default port of the pattern's own scheme is dropped before the
// port is compiled).
std::expected<std::string, PatternError> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol = std::nullopt) {
  if (value.empty()) return std::string();
  auto url = dummy_url();
  url.scheme = protocol ? std::string(*protocol) : "";
  url.port.reset();
  if (auto r = detail::basic_parse(value, nullptr, url, detail::State::port); !r)
    return invalid("\"" + std::string(value) + "\" is not a valid port");
  return url.port ? std::to_string(*url.port) : "";
}

std::expected<std::string, PatternError> canonicalize_port_only(std::string_view value) {
  return canonicalize_port(value);
}

std::expected<std::string, PatternError> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  auto url = dummy_url();
  url.path.clear();
  if (auto r = detail::basic_parse(modified, nullptr, url, detail::State::path_start); !r)
    return from_url_error(std::move(r.error()));
  std::string result = url.serialize_path();
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

std::expected<std::string, PatternError> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = dummy_url();
  url.path.clear();
  url.opaque_path = true;
  url.opaque.clear();
  if (auto r = detail::basic_parse(value, nullptr, url, detail::State::opaque_path); !r)
    return from_url_error(std::move(r.error()));
  return url.serialize_path();
}

std::expected<std::string, PatternError> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = dummy_url();
  url.query = "";
  if (auto r = detail::basic_parse(value, nullptr, url, detail::State::query); !r)
    return from_url_error(std::move(r.error()));
  return url.query.value_or("");
}

std::expected<std::string, PatternError> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = dummy_url();
  url.fragment = "";
  if (auto r = detail::basic_parse(value, nullptr, url, detail::State::fragment); !r)
    return from_url_error(std::move(r.error()));
  return url.fragment.value_or("");
}

// ---------------------------------------------------------------------------
// Components

std::expected<UrlPattern::Component, PatternError> compile_component(std::string_view input,
                                                                     EncodingCallback encode,
                                                                     const Options& options) {
  TAVERIX_TRY(parts, parse_pattern_string(decode_utf8(input), options, encode));
  UrlPattern::Component component;
  component.pattern = generate_pattern_string(parts, options);
  component.ignore_case = options.ignore_case;
  component.literals = {""};
  for (const Part& part : parts) {
    if (part.wildcard) {
      component.literals.back() += part.prefix;
      component.literals.emplace_back();
    } else {
      component.literals.back() += part.value;
    }
  }
  return component;
}

bool matches_special_scheme(const UrlPattern::Component& protocol) {
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (protocol.matches(scheme)) return true;
  return false;
}

std::unexpected<PatternError> in_component(UrlComponent c, std::string_view text, PatternError e) {
  e.message =
      "the " + std::string(component_name(c)) + " \"" + std::string(text) + "\": " + e.message;
  return std::unexpected(std::move(e));
}

// ---------------------------------------------------------------------------
// The constructor string parser

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::u32string input) : input_(std::move(input)) {}

  std::expected<UrlPatternInit, PatternError> parse();

 private:
  enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
  };

  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
    const Token& token = safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::chr || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }
  bool is(char32_t value) const { return is_non_special_pattern_char(token_index_, value); }
  bool is_search_prefix() const {
    if (is('?')) return true;
    const Token& token = tokens_[token_index_];
    if (token.value != U"?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp ||
             previous == TokenType::close || previous == TokenType::asterisk);
  }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, '/') &&
           is_non_special_pattern_char(token_index_ + 2, '/');
  }
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return encode_utf8(std::u32string_view(input_).substr(start, end - start));
  }
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }
  void change_state(State new_state, std::size_t skip);
  std::expected<void, PatternError> compute_protocol_matches_special_scheme();

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  if (auto* f = field(state_); f != nullptr) *f = make_component_string();
  if (state_ != State::init && new_state != State::done) {
    const bool before_host = state_ == State::protocol || state_ == State::authority ||
                             state_ == State::username || state_ == State::password;
    const bool before_path = before_host || state_ == State::hostname || state_ == State::port;
    if (before_host &&
        (new_state == State::port || new_state == State::pathname || new_state == State::search ||
         new_state == State::hash) &&
        !result_.hostname)
      result_.hostname = "";
    if (before_path && (new_state == State::search || new_state == State::hash) &&
        !result_.pathname)
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    if ((before_path || state_ == State::pathname) && new_state == State::hash && !result_.search)
      result_.search = "";
  }
  state_ = new_state;
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

std::expected<void, PatternError>
ConstructorStringParser::compute_protocol_matches_special_scheme() {
  const std::string protocol = make_component_string();
  auto component = compile_component(protocol, canonicalize_protocol, default_options);
  if (!component) return in_component(UrlComponent::protocol, protocol, component.error());
  if (matches_special_scheme(*component)) protocol_matches_special_scheme_ = true;
  return {};
}

std::expected<UrlPatternInit, PatternError> ConstructorStringParser::parse() {
  tokens_ = *tokenize(input_, false);  // lenient tokenizing cannot fail
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    if (tokens_[token_index_].type == TokenType::end) {
      if (state_ == State::init) {
        rewind();
        if (is('#'))
          change_state(State::hash, 1);
        else if (is_search_prefix())
          change_state(State::search, 1);
        else
          change_state(State::pathname, 0);
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::authority) {
        rewind_and_set_state(State::hostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::done, 0);
      break;
    }
    if (tokens_[token_index_].type == TokenType::open) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      if (tokens_[token_index_].type == TokenType::close) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::init:
        if (is(':')) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is(':')) {
          TAVERIX_CHECK(compute_protocol_matches_special_scheme());
          State next = State::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::authority;
          }
          change_state(next, skip);
        }
        break;
      case State::authority:
        if (is('@'))
          rewind_and_set_state(State::username);
        else if (is('/') || is_search_prefix() || is('#'))
          rewind_and_set_state(State::hostname);
        break;
      case State::username:
        if (is(':'))
          change_state(State::password, 1);
        else if (is('@'))
          change_state(State::hostname, 1);
        break;
      case State::password:
        if (is('@')) change_state(State::hostname, 1);
        break;
      case State::hostname:
        if (is('['))
          ++ipv6_bracket_depth_;
        else if (is(']'))
          --ipv6_bracket_depth_;
        else if (is(':') && ipv6_bracket_depth_ == 0)
          change_state(State::port, 1);
        else if (is('/'))
          change_state(State::pathname, 0);
        else if (is_search_prefix())
          change_state(State::search, 1);
        else if (is('#'))
          change_state(State::hash, 1);
        break;
      case State::port:
        if (is('/'))
          change_state(State::pathname, 0);
        else if (is_search_prefix())
          change_state(State::search, 1);
        else if (is('#'))
          change_state(State::hash, 1);
        break;
      case State::pathname:
        if (is_search_prefix())
          change_state(State::search, 1);
        else if (is('#'))
          change_state(State::hash, 1);
        break;
      case State::search:
        if (is('#')) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    token_index_ += token_increment_;
  }
  if (result_.hostname && !result_.port) result_.port = "";
  return result_;
}

// ---------------------------------------------------------------------------
// Processing a URLPatternInit

enum class InitType { pattern, url };

std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::pattern ? escape_pattern_string(input) : std::string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init,
                                                         InitType type) {
  UrlPatternInit result;
  if (type == InitType::url)
    for (const UrlComponent c : url_components) result[c] = "";

  std::optional<detail::UrlRecord> base;
  if (init.base_url) {
    auto parsed = detail::parse_record(*init.base_url);
    if (!parsed) {
      auto e = parsed.error();
      e.message = "the base URL \"" + *init.base_url + "\": " + e.message;
      return from_url_error(std::move(e));
    }
    base = std::move(*parsed);
    const bool p = init.protocol.has_value(), h = init.hostname.has_value(),
               o = init.port.has_value(), u = init.username.has_value(),
               w = init.password.has_value(), a = init.pathname.has_value(),
               s = init.search.has_value(), f = init.hash.has_value();
    if (!p) result.protocol = process_base_url_string(base->scheme, type);
    if (type != InitType::pattern && !p && !h && !o && !u)
      result.username = process_base_url_string(base->username, type);
    if (type != InitType::pattern && !p && !h && !o && !u && !w)
      result.password = process_base_url_string(base->password, type);
    if (!p && !h) result.hostname = process_base_url_string(base->host.value_or(""), type);
    if (!p && !h && !o) result.port = base->port ? std::to_string(*base->port) : "";
    if (!p && !h && !o && !a)
      result.pathname = process_base_url_string(base->serialize_path(), type);
    if (!p && !h && !o && !a && !s)
      result.search = process_base_url_string(base->query.value_or(""), type);
    if (!p && !h && !o && !a && !s && !f)
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
  }

  auto process = [&](UrlComponent c, std::string value,
                     EncodingCallback canonicalize) -> std::expected<void, PatternError> {
    if (type == InitType::pattern) {
      result[c] = std::move(value);
      return {};
    }
    auto canonical = canonicalize(value);
    if (!canonical) return in_component(c, value, canonical.error());
    result[c] = std::move(*canonical);
    return {};
  };

  if (init.protocol) {
    std::string value = *init.protocol;
    if (value.ends_with(':')) value.pop_back();
    TAVERIX_CHECK(process(UrlComponent::protocol, value, canonicalize_protocol));
  }
  if (init.username)
    TAVERIX_CHECK(process(UrlComponent::username, *init.username, canonicalize_userinfo));
  if (init.password)
    TAVERIX_CHECK(process(UrlComponent::password, *init.password, canonicalize_userinfo));
  if (init.hostname)
    TAVERIX_CHECK(process(UrlComponent::hostname, *init.hostname, canonicalize_hostname));
  const std::string protocol = result.protocol.value_or("");
  if (init.port) {
    if (type == InitType::pattern) {
      result.port = *init.port;
    } else {
      auto port = canonicalize_port(*init.port, protocol);
      if (!port) return in_component(UrlComponent::port, *init.port, port.error());
      result.port = std::move(*port);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base && !base->opaque_path && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->serialize_path(), type);
      if (const auto slash = base_path.rfind('/'); slash != std::string::npos)
        pathname = base_path.substr(0, slash + 1) + pathname;
    }
    const bool hierarchical = protocol.empty() || detail::is_special_scheme(protocol);
    TAVERIX_CHECK(process(UrlComponent::pathname, pathname,
                          hierarchical ? canonicalize_pathname : canonicalize_opaque_pathname));
  }
  if (init.search) {
    std::string value = *init.search;
    if (value.starts_with('?')) value.erase(0, 1);
    TAVERIX_CHECK(process(UrlComponent::search, value, canonicalize_search));
  }
  if (init.hash) {
    std::string value = *init.hash;
    if (value.starts_with('#')) value.erase(0, 1);
    TAVERIX_CHECK(process(UrlComponent::hash, value, canonicalize_hash));
  }
  return result;
}

bool is_ipv6_hostname_pattern(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// ---------------------------------------------------------------------------
// Matching

bool equal_folded(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Compares `n` bytes; ASCII letters fold when ignoring case (component
// values are ASCII once canonicalised).
[[gnu::always_inline]] inline bool equal_bytes(const char* a, const char* b, std::size_t n,
                                               bool ignore_case) {
  if (n == 0) return true;
  return ignore_case ? equal_folded(a, b, n) : std::memcmp(a, b, n) == 0;
}

[[gnu::always_inline]] inline bool equal_text(std::string_view a, std::string_view b,
                                              bool ignore_case) {
  return a.size() == b.size() && equal_bytes(a.data(), b.data(), a.size(), ignore_case);
}

// A wildcard stands for ".*", which never crosses a line terminator (LF, CR,
// U+2028, U+2029): the offset of the first one at or after `from`, or
// value.size().
[[gnu::always_inline]] inline std::size_t line_terminator_from(std::string_view value,
                                                               std::size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  for (std::size_t i = from; i < value.size(); ++i) {
    const unsigned char c = p[i];
    if (c == '\n' || c == '\r') return i;
    if (c == 0xE2 && i + 2 < value.size() && p[i + 1] == 0x80 &&
        (p[i + 2] == 0xA8 || p[i + 2] == 0xA9))
      return i;
  }
  return value.size();
}

}  // namespace

std::string_view component_name(UrlComponent component) {
  static constexpr std::array<std::string_view, 8> names = {
      "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};
  return names[static_cast<std::size_t>(component)];
}

std::optional<std::string>& UrlPatternInit::operator[](UrlComponent component) {
  switch (component) {
    case UrlComponent::protocol:
      return protocol;
    case UrlComponent::username:
      return username;
    case UrlComponent::password:
      return password;
    case UrlComponent::hostname:
      return hostname;
    case UrlComponent::port:
      return port;
    case UrlComponent::pathname:
      return pathname;
    case UrlComponent::search:
      return search;
    case UrlComponent::hash:
      break;
  }
  return hash;
}

const std::optional<std::string>& UrlPatternInit::operator[](UrlComponent component) const {
  return const_cast<UrlPatternInit&>(*this)[component];
}

bool UrlPattern::Component::match_from(std::string_view value, std::size_t k, std::size_t pos,
                                       std::vector<std::size_t>* spans,
                                       std::vector<bool>& failed) const {
  const std::string& literal = literals[k];
  if (value.size() - pos < literal.size() ||
      !equal_bytes(value.data() + pos, literal.data(), literal.size(), ignore_case))
    return false;
  pos += literal.size();
  const std::size_t wildcards = literals.size() - 1;
  if (k == wildcards) return pos == value.size();
  const std::size_t limit = line_terminator_from(value, pos);
  if (k + 1 == wildcards) {
    // The last wildcard: the final literal must be exactly the rest.
    const std::string& last = literals.back();
    if (value.size() - pos < last.size()) return false;
    const std::size_t end = value.size() - last.size();
    if (end > limit || !equal_bytes(value.data() + end, last.data(), last.size(), ignore_case))
      return false;
    if (spans != nullptr) {
      (*spans)[2 * k] = pos;
      (*spans)[2 * k + 1] = end;
    }
    return true;
  }
  // Greedy, as ".*" in a regular expression: the longest capture that lets
  // the rest match. Whether literal k + 1 matches from `end` does not depend
  // on how it was reached, so a start that failed once fails again.
  if (failed.empty()) failed.assign(literals.size() * (value.size() + 1), false);
  for (std::size_t end = limit + 1; end-- > pos;) {
    const std::size_t state = (k + 1) * (value.size() + 1) + end;
    if (failed[state]) continue;
    if (match_from(value, k + 1, end, spans, failed)) {
      if (spans != nullptr) {
        (*spans)[2 * k] = pos;
        (*spans)[2 * k + 1] = end;
      }
      return true;
    }
    failed[state] = true;
  }
  return false;
}

bool UrlPattern::Component::capture(std::string_view value, std::vector<std::size_t>& spans) const {
  spans.assign(2 * (literals.size() - 1), 0);
  std::vector<bool> failed;
  return match_from(value, 0, 0, &spans, failed);
}

namespace {

// The whole of Component::matches, kept inline for UrlPattern::test, which
// runs once per bridge call.
[[gnu::always_inline]] inline bool match_component(const UrlPattern::Component& c,
                                                   std::string_view value) {
  const auto& literals = c.literals;
  if (literals.size() == 1) return equal_text(value, literals[0], c.ignore_case);
  if (literals.size() == 2) {
    // The common shapes "*", "*.example.com" and "/app/*": one wildcard
    // between a head and a tail.
    const std::string& head = literals[0];
    const std::string& tail = literals[1];
    if (value.size() < head.size() + tail.size()) return false;
    const std::size_t end = value.size() - tail.size();
    return equal_bytes(value.data(), head.data(), head.size(), c.ignore_case) &&
           equal_bytes(value.data() + end, tail.data(), tail.size(), c.ignore_case) &&
           line_terminator_from(std::string_view(value.data(), end), head.size()) == end;
  }
  return c.matches(value);
}

}  // namespace

bool UrlPattern::Component::matches(std::string_view value) const {
  if (literals.size() <= 2) return match_component(*this, value);
  // Several wildcards. Whether there is a match at all (not which one) is
  // decided in linear passes: the head and the tail are fixed, and placing
  // every middle literal at its leftmost possible position never loses a
  // match. Values with a line terminator (which no wildcard may span) take
  // the exact backtracking path.
  if (line_terminator_from(value, 0) != value.size()) {
    std::vector<bool> failed;
    return match_from(value, 0, 0, nullptr, failed);
  }
  const std::string& head = literals.front();
  const std::string& tail = literals.back();
  if (value.size() < head.size() + tail.size()) return false;
  const std::size_t end = value.size() - tail.size();
  if (!equal_bytes(value.data(), head.data(), head.size(), ignore_case) ||
      !equal_bytes(value.data() + end, tail.data(), tail.size(), ignore_case))
    return false;
  std::size_t pos = head.size();
  for (std::size_t k = 1; k + 1 < literals.size(); ++k) {
    const std::string& literal = literals[k];
    while (pos + literal.size() <= end &&
           !equal_bytes(value.data() + pos, literal.data(), literal.size(), ignore_case))
      ++pos;
    if (pos + literal.size() > end) return false;
    pos += literal.size();
  }
  return true;
}

std::expected<UrlPattern, PatternError> UrlPattern::create(const UrlPatternInit& init,
                                                           UrlPatternOptions options) {
  TAVERIX_TRY(processed, process_init(init, InitType::pattern));
  for (const UrlComponent c : url_components)
    if (!processed[c]) processed[c] = "*";
  if (const int port = detail::default_port(*processed.protocol);
      port != -1 && *processed.port == std::to_string(port))
    processed.port = "";

  UrlPattern pattern;
  auto compile = [&](UrlComponent c, EncodingCallback encode,
                     const Options& opts) -> std::expected<void, PatternError> {
    const std::string& text = *processed[c];
    auto component = compile_component(text, encode, opts);
    if (!component) return in_component(c, text, component.error());
    pattern.components_[static_cast<std::size_t>(c)] = std::move(*component);
    return {};
  };
  const std::string& hostname = *processed.hostname;
  Options compile_options = default_options;
  compile_options.ignore_case = options.ignore_case;
  Options path_options = pathname_options;
  path_options.ignore_case = options.ignore_case;

  TAVERIX_CHECK(compile(UrlComponent::protocol, canonicalize_protocol, default_options));
  TAVERIX_CHECK(compile(UrlComponent::username, canonicalize_userinfo, default_options));
  TAVERIX_CHECK(compile(UrlComponent::password, canonicalize_userinfo, default_options));
  TAVERIX_CHECK(compile(
      UrlComponent::hostname,
      is_ipv6_hostname_pattern(hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
      hostname_options));
  TAVERIX_CHECK(compile(UrlComponent::port, canonicalize_port_only, default_options));
  if (matches_special_scheme(pattern.components_[0]))
    TAVERIX_CHECK(compile(UrlComponent::pathname, canonicalize_pathname, path_options));
  else
    TAVERIX_CHECK(compile(UrlComponent::pathname, canonicalize_opaque_pathname, compile_options));
  TAVERIX_CHECK(compile(UrlComponent::search, canonicalize_search, compile_options));
  TAVERIX_CHECK(compile(UrlComponent::hash, canonicalize_hash, compile_options));
  return pattern;
}

std::expected<UrlPattern, PatternError> UrlPattern::create(std::string_view input,
                                                           std::optional<std::string_view> base_url,
                                                           UrlPatternOptions options) {
  TAVERIX_TRY(init, ConstructorStringParser(decode_utf8(input)).parse());
  if (!base_url && !init.protocol) return invalid("a pattern without a scheme needs a base URL");
  if (base_url) init.base_url = std::string(*base_url);
  auto pattern = create(init, options);
  if (pattern) pattern->text_ = std::string(input);
  return pattern;
}

std::expected<UrlPattern, std::string> UrlPattern::compile_grant(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return std::unexpected("URL pattern \"" + std::string(text) + "\": " + why);
  };
  auto init = ConstructorStringParser(decode_utf8(text)).parse();
  if (!init) return fail(init.error().message);
  if (!init->protocol) return fail("it has no scheme");
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (init->hostname && !init->port) init->port = "";
  auto pattern = create(*init);
  if (!pattern) return fail(pattern.error().message);
  pattern->text_ = std::string(text);
  return std::move(*pattern);
}

bool UrlPattern::test(const Url& url) const {
  const auto& c = components_;
  return match_component(c[0], url.protocol) && match_component(c[3], url.hostname) &&
         match_component(c[4], url.port) && match_component(c[1], url.username) &&
         match_component(c[2], url.password) && match_component(c[5], url.pathname) &&
         match_component(c[6], url.search) && match_component(c[7], url.hash);
}

std::optional<UrlPatternResult> UrlPattern::match_values(
    const std::array<std::string, 8>& values) const {
  UrlPatternResult result;
  std::vector<std::size_t> spans;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!components_[i].capture(values[i], spans)) return std::nullopt;
    auto& out = result.components[i];
    out.input = values[i];
    for (std::size_t g = 0; g * 2 < spans.size(); ++g)
      out.groups.emplace_back(std::to_string(g),
                              values[i].substr(spans[2 * g], spans[2 * g + 1] - spans[2 * g]));
  }
  return result;
}

std::expected<std::optional<UrlPatternResult>, PatternError> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base_url) const {
  std::optional<detail::UrlRecord> base;
  if (base_url) {
    auto parsed = detail::parse_record(*base_url);
    if (!parsed) {
      if (parsed.error().kind == UrlError::Kind::unsupported)
        return from_url_error(std::move(parsed.error()));
      return std::nullopt;
    }
    base = std::move(*parsed);
  }
  auto url = detail::parse_record(input, base ? &*base : nullptr);
  if (!url) {
    if (url.error().kind == UrlError::Kind::unsupported)
      return from_url_error(std::move(url.error()));
    return std::nullopt;
  }
  return match_values({url->scheme, url->username, url->password, url->host.value_or(""),
                       url->port ? std::to_string(*url->port) : "", url->serialize_path(),
                       url->query.value_or(""), url->fragment.value_or("")});
}

std::expected<std::optional<UrlPatternResult>, PatternError> UrlPattern::exec(
    const UrlPatternInit& input) const {
  auto processed = process_init(input, InitType::url);
  if (!processed) {
    if (processed.error().kind == PatternError::Kind::unsupported)
      return std::unexpected(std::move(processed.error()));
    return std::nullopt;
  }
  std::array<std::string, 8> values;
  for (std::size_t i = 0; i < 8; ++i)
    values[i] = processed->operator[](url_components[i]).value_or("");
  return match_values(values);
}

}  // namespace taverix::access
