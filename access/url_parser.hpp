#pragma once
// Internals of the URL parser shared with the URL pattern compiler, which
// canonicalises pattern text by running pieces of it through the parser from
// a given state ("state override"), as the URL Pattern standard prescribes.
// Not part of the library's interface.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/url.hpp"

namespace taverix::access::detail {

// UTF-8 text as code points and back (base/utf8.hpp); a malformed sequence
// becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };
void percent_encode(std::string& out, char32_t c, EncodeSet set);
std::string percent_encode(std::string_view utf8, EncodeSet set);

bool is_special_scheme(std::string_view scheme);
// -1 when the scheme has no default port.
int default_port(std::string_view scheme);

// A URL as the parser works on it.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised; "" is the empty host
  std::optional<int> port;
  bool opaque_path = false;
  std::string opaque;             // the path when opaque_path
  std::vector<std::string> path;  // the segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special_scheme(scheme); }
  std::string serialize_path() const;
};

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The basic URL parser. Without `state_override`, `url` must be a fresh
// record and `input` is parsed whole (relative to `base` when given). With
// it, `input` is parsed into the existing `url` from that state, as the URL
// setters do; only the host, hostname, port, path start, opaque path, query
// and fragment states are supported as overrides.
std::expected<void, UrlError> basic_parse(std::string_view input, const UrlRecord* base,
                                          UrlRecord& url,
                                          std::optional<State> state_override = std::nullopt);

std::expected<UrlRecord, UrlError> parse_record(std::string_view input,
                                                const UrlRecord* base = nullptr);

UrlRecord to_record(const Url& url);
Url from_record(const UrlRecord& record);

}  // namespace taverix::access::detail
