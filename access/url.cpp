// The WHATWG basic URL parser, host parser and serialisers.

#include "access/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "access/url_parser.hpp"
#include "base/expected.hpp"
#include "base/utf8.hpp"

namespace taverix::access::detail {
namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(char32_t c) { return is_alpha(c) || is_digit(c); }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t to_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(to_lower(c) - 'a') + 10;
}

std::unexpected<UrlError> invalid(std::string message) {
  return std::unexpected(UrlError{UrlError::Kind::invalid, std::move(message)});
}
std::unexpected<UrlError> unsupported(std::string message) {
  return std::unexpected(UrlError{UrlError::Kind::unsupported, std::move(message)});
}

bool in_set(char32_t c, EncodeSet set) {
  const bool c0 = c <= 0x1F || c > 0x7E;
  const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  switch (set) {
    case EncodeSet::c0_control:
      return c0;
    case EncodeSet::fragment:
      return fragment;
    case EncodeSet::query:
      return query;
    case EncodeSet::special_query:
      return query || c == '\'';
    case EncodeSet::path:
      return path;
    case EncodeSet::userinfo:
      return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// Code points that may not appear in any host.
bool is_forbidden_host(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain(char32_t c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// "C:" or "C|".
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}
bool is_single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") ||
         iequals_ascii(s, "%2e%2e");
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    if (b == '%' && i + 2 < bytes.size() && is_hex(static_cast<unsigned char>(bytes[i + 1])) &&
        is_hex(static_cast<unsigned char>(bytes[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(bytes[i + 2]))));
      i += 2;
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Hosts

std::expected<std::array<std::uint16_t, 8>, UrlError> parse_ipv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
  auto fail = [](const char* why) { return invalid(std::string("invalid IPv6 address: ") + why); };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return fail("it starts with a single ':'");
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEof) {
    if (piece_index == 8) return fail("too many pieces");
    if (at(pointer) == ':') {
      if (compress != -1) return fail("more than one '::'");
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return fail("an IPv4 part without digits");
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return fail("an IPv4 part in the wrong place");
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4)
            ++pointer;
          else
            return fail("a malformed IPv4 part");
        }
        if (!is_digit(at(pointer))) return fail("a malformed IPv4 part");
        while (is_digit(at(pointer))) {
          const int number = static_cast<int>(at(pointer) - '0');
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return fail("an IPv4 number with a leading zero");
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail("an IPv4 number above 255");
          ++pointer;
        }
        address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(
            address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail("an IPv4 part with fewer than four numbers");
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == kEof) return fail("it ends with a single ':'");
    } else if (at(pointer) != kEof) {
      return fail("an unexpected character");
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail("too few pieces");
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    const unsigned piece = address[static_cast<std::size_t>(i)];
    if (ignore0 && piece == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// An IPv4 number: decimal, octal with a leading 0, or hexadecimal with "0x".
// Values are capped just above 2^32, which is enough to tell them apart.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  constexpr std::uint64_t cap = (std::uint64_t{1} << 33);
  std::uint64_t value = 0;
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_hex(c))
      digit = static_cast<unsigned>(hex_value(c));
    else if (radix == 10 && is_digit(c))
      digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      digit = c - '0';
    else
      return std::nullopt;
    value = std::min(cap, value * radix + digit);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, [](char c) { return is_digit(c); })) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid("invalid IPv4 address: more than four parts");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return invalid("invalid IPv4 address: \"" + std::string(part) + "\" is not a number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return invalid("invalid IPv4 address: a part above 255");
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return invalid("invalid IPv4 address: out of range");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::expected<std::string, UrlError> parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (const char32_t c : input) {
    if (is_forbidden_host(c)) return invalid("forbidden code point in host");
    percent_encode(out, c, EncodeSet::c0_control);
  }
  return out;
}

// The host parser; returns the serialised host.
std::expected<std::string, UrlError> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return invalid("unclosed IPv6 address");
    TAVERIX_TRY(address, parse_ipv6(input.substr(1, input.size() - 2)));
    return serialize_ipv6(address);
  }
  if (is_opaque) return parse_opaque_host(input);

  const std::string decoded = percent_decode(encode_utf8(input));
  if (std::ranges::any_of(decoded, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return unsupported("internationalised domain names are not supported");
  std::string domain;
  domain.reserve(decoded.size());
  for (const char c : decoded) domain.push_back(static_cast<char>(to_lower(c)));
  for (const auto label : split_dots(domain))
    if (label.starts_with("xn--"))
      return unsupported("internationalised domain names (\"xn--\" labels) are not supported");
  if (domain.empty()) return invalid("empty host");
  if (std::ranges::any_of(domain, [](char c) { return is_forbidden_domain(c); }))
    return invalid("forbidden code point in host");
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

// ---------------------------------------------------------------------------
// The state machine

class Parser {
 public:
  Parser(std::u32string input, const UrlRecord* base, UrlRecord& url,
         std::optional<State> state_override)
      : input_(std::move(input)),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(State::scheme_start)) {}

  std::expected<void, UrlError> run();

 private:
  char32_t at(std::ptrdiff_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < input_.size())
               ? input_[static_cast<std::size_t>(i)]
               : kEof;
  }
  std::u32string_view remaining_from(std::ptrdiff_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= input_.size()) return {};
    return std::u32string_view(input_).substr(static_cast<std::size_t>(i));
  }
  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path[0]))
      return;
    if (!url_.path.empty()) url_.path.pop_back();
  }
  bool special() const { return url_.special(); }

  std::expected<void, UrlError> step(char32_t c, bool& done);

  std::u32string input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::optional<State> override_;
  State state_;
  std::ptrdiff_t pointer_ = 0;
  std::u32string buffer_;
  std::string path_buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::expected<void, UrlError> Parser::run() {
  while (true) {
    bool done = false;
    auto result = step(at(pointer_), done);
    if (!result || done) return result;
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return {};
    ++pointer_;
  }
}

std::expected<void, UrlError> Parser::step(char32_t c, bool& done) {
  switch (state_) {
    case State::scheme_start:
      if (is_alpha(c)) {
        buffer_.push_back(to_lower(c));
        state_ = State::scheme;
      } else if (!override_) {
        state_ = State::no_scheme;
        --pointer_;
      } else {
        return invalid("invalid scheme");
      }
      break;

    case State::scheme:
      if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
        buffer_.push_back(to_lower(c));
      } else if (c == ':') {
        if (override_) return invalid("changing the scheme is not supported");
        url_.scheme = encode_utf8(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::file;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
          state_ = State::special_relative_or_authority;
        } else if (special()) {
          state_ = State::special_authority_slashes;
        } else if (at(pointer_ + 1) == '/') {
          state_ = State::path_or_authority;
          ++pointer_;
        } else {
          url_.opaque_path = true;
          url_.opaque.clear();
          state_ = State::opaque_path;
        }
      } else if (!override_) {
        buffer_.clear();
        state_ = State::no_scheme;
        pointer_ = -1;
      } else {
        return invalid("invalid scheme");
      }
      break;

    case State::no_scheme:
      if (base_ == nullptr) return invalid("relative URL without a base");
      if (base_->opaque_path && c != '#')
        return invalid("relative URL against a base with an opaque path");
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.opaque_path = true;
        url_.opaque = base_->opaque;
        url_.query = base_->query;
        url_.fragment = "";
        state_ = State::fragment;
      } else if (base_->scheme != "file") {
        state_ = State::relative;
        --pointer_;
      } else {
        state_ = State::file;
        --pointer_;
      }
      break;

    case State::special_relative_or_authority:
      if (c == '/' && at(pointer_ + 1) == '/') {
        state_ = State::special_authority_ignore_slashes;
        ++pointer_;
      } else {
        state_ = State::relative;
        --pointer_;
      }
      break;

    case State::path_or_authority:
      if (c == '/') {
        state_ = State::authority;
      } else {
        state_ = State::path;
        --pointer_;
      }
      break;

    case State::relative:
      url_.scheme = base_->scheme;
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::relative_slash;
      } else {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c != kEof) {
          url_.query.reset();
          shorten_path();
          state_ = State::path;
          --pointer_;
        }
      }
      break;

    case State::relative_slash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::special_authority_ignore_slashes;
      } else if (c == '/') {
        state_ = State::authority;
      } else {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        state_ = State::path;
        --pointer_;
      }
      break;

    case State::special_authority_slashes:
      state_ = State::special_authority_ignore_slashes;
      if (c == '/' && at(pointer_ + 1) == '/')
        ++pointer_;
      else
        --pointer_;
      break;

    case State::special_authority_ignore_slashes:
      if (c != '/' && c != '\\') {
        state_ = State::authority;
        --pointer_;
      }
      break;

    case State::authority:
      if (c == '@') {
        if (at_sign_seen_) buffer_.insert(0, U"%40");
        at_sign_seen_ = true;
        for (const char32_t cp : buffer_) {
          if (cp == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          percent_encode(password_token_seen_ ? url_.password : url_.username, cp,
                         EncodeSet::userinfo);
        }
        buffer_.clear();
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) return invalid("credentials without a host");
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::host;
      } else {
        buffer_.push_back(c);
      }
      break;

    case State::host:
    case State::hostname:
      if (override_ && url_.scheme == "file") {
        --pointer_;
        state_ = State::file_host;
      } else if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return invalid("missing host");
        if (override_ == State::hostname) return invalid("host contains ':'");
        TAVERIX_TRY(host, parse_host(buffer_, !special()));
        url_.host = std::move(host);
        buffer_.clear();
        state_ = State::port;
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        --pointer_;
        if (special() && buffer_.empty()) return invalid("missing host");
        if (override_ && buffer_.empty() &&
            (!url_.username.empty() || !url_.password.empty() || url_.port))
          return invalid("missing host");
        TAVERIX_TRY(host, parse_host(buffer_, !special()));
        url_.host = std::move(host);
        buffer_.clear();
        state_ = State::path_start;
        if (override_) done = true;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_.push_back(c);
      }
      break;

    case State::port:
      if (is_digit(c)) {
        buffer_.push_back(c);
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
                 override_) {
        if (!buffer_.empty()) {
          long port = 0;
          for (const char32_t d : buffer_) {
            port = port * 10 + static_cast<long>(d - '0');
            if (port > 65535) return invalid("port out of range");
          }
          if (port == default_port(url_.scheme))
            url_.port.reset();
          else
            url_.port = static_cast<int>(port);
          buffer_.clear();
          if (override_) {
            done = true;
            break;
          }
        }
        if (override_) return invalid("invalid port");
        state_ = State::path_start;
        --pointer_;
      } else {
        return invalid("invalid port");
      }
      break;

    case State::file:
      url_.scheme = "file";
      url_.host = "";
      if (c == '/' || c == '\\') {
        state_ = State::file_slash;
      } else if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c != kEof) {
          url_.query.reset();
          if (!starts_with_windows_drive_letter(remaining_from(pointer_)))
            shorten_path();
          else
            url_.path.clear();
          state_ = State::path;
          --pointer_;
        }
      } else {
        state_ = State::path;
        --pointer_;
      }
      break;

    case State::file_slash:
      if (c == '/' || c == '\\') {
        state_ = State::file_host;
      } else {
        if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          if (!starts_with_windows_drive_letter(remaining_from(pointer_)) && !base_->path.empty() &&
              is_normalized_windows_drive_letter(base_->path[0]))
            url_.path.push_back(base_->path[0]);
        }
        state_ = State::path;
        --pointer_;
      }
      break;

    case State::file_host:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (!override_ && is_windows_drive_letter(buffer_)) {
          // The buffer is kept and becomes the path's first segment.
          path_buffer_ = encode_utf8(buffer_);
          buffer_.clear();
          state_ = State::path;
        } else if (buffer_.empty()) {
          url_.host = "";
          if (override_) {
            done = true;
            break;
          }
          state_ = State::path_start;
        } else {
          TAVERIX_TRY(host, parse_host(buffer_, !special()));
          if (host == "localhost") host.clear();
          url_.host = std::move(host);
          if (override_) {
            done = true;
            break;
          }
          buffer_.clear();
          state_ = State::path_start;
        }
      } else {
        buffer_.push_back(c);
      }
      break;

    case State::path_start:
      if (special()) {
        state_ = State::path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (!override_ && c == '?') {
        url_.query = "";
        state_ = State::query;
      } else if (!override_ && c == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      } else if (c != kEof) {
        state_ = State::path;
        if (c != '/') --pointer_;
      } else if (override_ && !url_.host) {
        url_.path.emplace_back();
      }
      break;

    case State::path: {
      const bool slash = c == '/' || (special() && c == '\\');
      if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
        if (is_double_dot(path_buffer_)) {
          shorten_path();
          if (!slash) url_.path.emplace_back();
        } else if (is_single_dot(path_buffer_) && !slash) {
          url_.path.emplace_back();
        } else if (!is_single_dot(path_buffer_)) {
          if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(path_buffer_))
            path_buffer_[1] = ':';
          url_.path.push_back(path_buffer_);
        }
        path_buffer_.clear();
        if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        }
      } else {
        percent_encode(path_buffer_, c, EncodeSet::path);
      }
      break;
    }

    case State::opaque_path:
      if (c == '?') {
        url_.query = "";
        state_ = State::query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      } else if (c == ' ') {
        const char32_t next = at(pointer_ + 1);
        url_.opaque += (next == '?' || next == '#') ? "%20" : " ";
      } else if (c != kEof) {
        percent_encode(url_.opaque, c, EncodeSet::c0_control);
      }
      break;

    case State::query:
      if ((!override_ && c == '#') || c == kEof) {
        const EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
        if (!url_.query) url_.query = "";
        for (const char32_t cp : buffer_) percent_encode(*url_.query, cp, set);
        buffer_.clear();
        if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        }
      } else {
        buffer_.push_back(c);
      }
      break;

    case State::fragment:
      if (c != kEof) {
        if (!url_.fragment) url_.fragment = "";
        percent_encode(*url_.fragment, c, EncodeSet::fragment);
      }
      break;
  }
  return {};
}

std::vector<std::string> split_path(std::string_view pathname) {
  std::vector<std::string> segments;
  if (pathname.empty()) return segments;
  if (pathname.front() == '/') pathname.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = pathname.find('/', start);
    if (slash == std::string_view::npos) {
      segments.emplace_back(pathname.substr(start));
      return segments;
    }
    segments.emplace_back(pathname.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();)
    out.push_back(utf8::next(text, i).value_or(utf8::replacement));
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) utf8::append(out, c);
  return out;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    utf8::append(out, c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  utf8::append(bytes, c);
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    out.push_back('%');
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 0xF]);
  }
}

std::string percent_encode(std::string_view utf8, EncodeSet set) {
  std::string out;
  for (const char32_t c : decode_utf8(utf8)) percent_encode(out, c, set);
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return default_port(scheme) != -1 || scheme == "file";
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

std::string UrlRecord::serialize_path() const {
  if (opaque_path) return opaque;
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::expected<void, UrlError> basic_parse(std::string_view input, const UrlRecord* base,
                                          UrlRecord& url, std::optional<State> state_override) {
  std::u32string text = decode_utf8(input);
  if (!state_override) {
    // Leading and trailing C0 controls and spaces are dropped.
    auto is_c0_or_space = [](char32_t c) { return c <= 0x20; };
    const auto first = std::ranges::find_if_not(text, is_c0_or_space);
    text.erase(text.begin(), first);
    while (!text.empty() && is_c0_or_space(text.back())) text.pop_back();
  }
  std::erase_if(text, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });
  return Parser(std::move(text), base, url, state_override).run();
}

std::expected<UrlRecord, UrlError> parse_record(std::string_view input, const UrlRecord* base) {
  UrlRecord url;
  TAVERIX_CHECK(basic_parse(input, base, url));
  return url;
}

UrlRecord to_record(const Url& url) {
  UrlRecord r;
  r.scheme = url.protocol;
  r.username = url.username;
  r.password = url.password;
  if (url.has_host || !url.hostname.empty()) r.host = url.hostname;
  if (!url.port.empty()) {
    int port = 0;
    for (const char c : url.port) port = port * 10 + (c - '0');
    r.port = port;
  }
  r.opaque_path = url.has_opaque_path;
  if (r.opaque_path)
    r.opaque = url.pathname;
  else
    r.path = split_path(url.pathname);
  if (url.has_query || !url.search.empty()) r.query = url.search;
  if (url.has_fragment || !url.hash.empty()) r.fragment = url.hash;
  return r;
}

Url from_record(const UrlRecord& r) {
  Url url;
  url.protocol = r.scheme;
  url.username = r.username;
  url.password = r.password;
  url.hostname = r.host.value_or("");
  url.port = r.port ? std::to_string(*r.port) : "";
  url.pathname = r.serialize_path();
  url.search = r.query.value_or("");
  url.hash = r.fragment.value_or("");
  url.has_host = r.host.has_value();
  url.has_opaque_path = r.opaque_path;
  url.has_query = r.query.has_value();
  url.has_fragment = r.fragment.has_value();
  return url;
}

}  // namespace taverix::access::detail

namespace taverix::access {

std::expected<Url, UrlError> Url::parse_detailed(std::string_view input, const Url* base) {
  std::optional<detail::UrlRecord> base_record;
  if (base != nullptr) base_record = detail::to_record(*base);
  TAVERIX_TRY(record, detail::parse_record(input, base_record ? &*base_record : nullptr));
  return detail::from_record(record);
}

std::expected<Url, std::string> Url::parse(std::string_view input, const Url* base) {
  auto url = parse_detailed(input, base);
  if (!url) return std::unexpected(std::move(url.error().message));
  return std::move(*url);
}

std::string Url::href() const {
  std::string out = protocol + ":";
  if (has_host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += hostname;
    if (!port.empty()) out += ":" + port;
  } else if (!has_opaque_path && pathname.size() > 1 && pathname[0] == '/' && pathname[1] == '/') {
    // A path that starts with an empty segment would read as an authority.
    out += "/.";
  }
  out += pathname;
  if (has_query) out += "?" + search;
  if (has_fragment) out += "#" + hash;
  return out;
}

}  // namespace taverix::access
