#include "access/grant.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "access/command_list.hpp"
#include "base/expected.hpp"
#include "base/utf8.hpp"
#include "commands_list.embed.hpp"

namespace taverix::access {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// Adds the command identifiers of one permission set of the app's command
// list; false when the set is unknown. "core:default" holds every core
// module's commands, "core:<module>:default" a core module's,
// "<module>:default" a plugin's.
bool expand_permission(std::string_view permission, const std::vector<ListedCommand>& listed,
                       std::vector<std::string>& out) {
  bool known = false;
  for (const ListedCommand& c : listed) {
    const std::string module_set = (c.core ? "core:" : "") + std::string(c.module) + ":default";
    if (permission == module_set || (c.core && permission == "core:default")) {
      out.push_back(std::string(plugin_prefix) + std::string(c.module) + "|" +
                    std::string(c.command));
      known = true;
    }
  }
  return known;
}

// Byte-wise three-way comparison, eight bytes at a time: identifiers share
// long prefixes ("plugin:"), and a call to memcmp per probe costs more than
// the probe.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = std::byteswap(x);
        y = std::byteswap(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Binary search over the sorted table.
const std::vector<GrantEntry>* find(const CommandTable& table, std::string_view identifier) {
  std::size_t low = 0, high = table.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const int order = compare_bytes(table[mid].first, identifier);
    if (order == 0) return &table[mid].second;
    if (order < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return nullptr;
}

bool origin_matches(const GrantEntry& entry, const CallOrigin& origin) {
  if (!entry.remote) return origin.local;
  return !origin.local && entry.remote->test(origin.url);
}

bool labels_match(const GrantEntry& entry, std::string_view window, std::string_view webview) {
  return std::ranges::any_of(entry.webviews,
                             [&](const std::string& p) { return glob_match(p, webview); }) ||
         std::ranges::any_of(entry.windows,
                             [&](const std::string& p) { return glob_match(p, window); });
}

// One code point of a label or pattern at `i`; a byte that does not start a
// well-formed sequence counts alone, as itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  return utf8::next(s, i).value_or(byte);
}

// Matches a bracket expression starting after '[' at `p`; advances `p` past
// the closing ']'. nullopt when the bracket is not closed (then '[' is a
// literal).
std::optional<bool> match_class(std::string_view pattern, std::size_t& p, char32_t c) {
  std::size_t i = p;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < pattern.size()) {
    if (pattern[i] == ']' && !first) {
      p = i + 1;
      return matched != negate;
    }
    first = false;
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    const char32_t low = next_code_point(pattern, i);
    char32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      high = next_code_point(pattern, i);
    }
    if (low <= c && c <= high) matched = true;
  }
  return std::nullopt;
}

}  // namespace

std::string_view command_list_text() { return commands_list; }

Grant app_grant(std::string_view main_domain) {
  Grant grant;
  grant.windows = {"main"};
  grant.local = true;
  grant.remote_urls = {"https://" + std::string(main_domain),
                       "https://*." + std::string(main_domain)};
  grant.permissions = {"core:default", "notification:default"};
  return grant;
}

std::expected<AccessTables, std::string> build_tables(const Grant& grant) {
  TAVERIX_TRY(listed, parse_command_list(command_list_text()));
  std::vector<std::string> identifiers;
  for (const auto& permission : grant.permissions)
    if (!expand_permission(permission, listed, identifiers))
      return std::unexpected("unknown permission \"" + permission + "\"");
  std::ranges::sort(identifiers);
  const auto duplicates = std::ranges::unique(identifiers);
  identifiers.erase(duplicates.begin(), duplicates.end());

  std::vector<GrantEntry> entries;
  if (grant.local) entries.push_back(GrantEntry{std::nullopt, grant.windows, grant.webviews});
  for (const auto& text : grant.remote_urls) {
    TAVERIX_TRY(pattern, UrlPattern::compile_grant(text));
    entries.push_back(GrantEntry{std::move(pattern), grant.windows, grant.webviews});
  }

  AccessTables tables;
  tables.granted.reserve(identifiers.size());
  for (auto& identifier : identifiers) tables.granted.emplace_back(std::move(identifier), entries);
  return tables;
}

std::optional<ModuleCommand> parse_module_command(std::string_view identifier) {
  if (!identifier.starts_with(plugin_prefix)) return std::nullopt;
  const std::string_view rest = identifier.substr(plugin_prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return ModuleCommand{rest, {}};
  return ModuleCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

bool governs(std::string_view identifier, const CallOrigin& origin) {
  return identifier.starts_with(plugin_prefix) || !origin.local;
}

void MatchedEntries::push_back(const GrantEntry* entry) {
  if (size_ < inline_capacity && spilled_.empty()) {
    inline_[size_++] = entry;
    return;
  }
  if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.end());
  spilled_.push_back(entry);
  ++size_;
}

MatchedEntries resolve(const AccessTables& tables, std::string_view identifier,
                       std::string_view window_label, std::string_view webview_label,
                       const CallOrigin& origin) {
  MatchedEntries matched;
  const auto* granted = find(tables.granted, identifier);
  if (granted == nullptr) return matched;
  if (const auto* denied = find(tables.denied, identifier); denied != nullptr) {
    for (const auto& entry : *denied)
      if (origin_matches(entry, origin) && labels_match(entry, window_label, webview_label))
        return matched;
  }
  for (const auto& entry : *granted)
    if (origin_matches(entry, origin) && labels_match(entry, window_label, webview_label))
      matched.push_back(&entry);
  return matched;
}

bool admits(const AccessTables& tables, std::string_view window_label,
            std::string_view webview_label, const CallOrigin& origin) {
  for (const auto& [identifier, entries] : tables.granted) {
    if (!resolve(tables, identifier, window_label, webview_label, origin).empty()) return true;
  }
  return false;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  if (std::ranges::none_of(pattern,
                           [](char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }))
    return pattern == text;
  // Iterative matching with one backtracking point: the last '*'.
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      std::size_t next_t = t;
      const char32_t c = next_code_point(text, next_t);
      if (pc == '?') {
        ++p;
        t = next_t;
        continue;
      }
      if (pc == '[') {
        std::size_t q = p + 1;
        if (const auto hit = match_class(pattern, q, c); hit.has_value()) {
          if (*hit) {
            p = q;
            t = next_t;
            continue;
          }
        } else if (c == '[') {
          ++p;
          t = next_t;
          continue;
        }
      } else {
        std::size_t q = p;
        if (pc == '\\' && q + 1 < pattern.size()) ++q;
        if (next_code_point(pattern, q) == c) {
          p = q;
          t = next_t;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    std::size_t skip = star_t;
    next_code_point(text, skip);
    star_t = skip;
    t = skip;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string not_allowed_message(std::string_view identifier) {
  return "Command " + std::string(identifier) + " not allowed by ACL";
}

}  // namespace taverix::access
