#pragma once
// The remote access grant: which pages, in which window, may call which
// native commands through the page bridge. Toolkit-free.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/url.hpp"
#include "access/url_pattern.hpp"

namespace taverix::access {

// Where a bridge call came from: the app's own content (local), or a remote
// page with its URL (scheme, host and port decide; path, query and fragment
// never change the outcome).
struct CallOrigin {
  bool local = false;
  Url url;  // meaningful for remote origins only

  static CallOrigin local_content() { return CallOrigin{true, {}}; }
  static CallOrigin remote(Url u) { return CallOrigin{false, std::move(u)}; }
};

// One row of the command tables.
struct GrantEntry {
  // Local content when nullopt; otherwise remote with this pattern.
  std::optional<UrlPattern> remote;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
};

// Command identifier -> grant entries, sorted by identifier.
using CommandTable = std::vector<std::pair<std::string, std::vector<GrantEntry>>>;

struct AccessTables {
  CommandTable granted;
  CommandTable denied;
};

// The grant record as the application states it.
struct Grant {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote_urls;  // URL pattern texts, in order
  std::vector<std::string> permissions;  // permission set identifiers
};

// The app's grant for a service on `main_domain`: "https://<domain>" and
// "https://*.<domain>", window "main", "core:default" + "notification:default".
Grant app_grant(std::string_view main_domain);

// Resolves the grant's permission sets into the command tables, from the
// app's command list (access/command_list.hpp). Fails when a pattern does not
// compile or a permission set is unknown.
std::expected<AccessTables, std::string> build_tables(const Grant& grant);

// "plugin:<module>|<command>" split into its parts; nullopt without the prefix.
struct ModuleCommand {
  std::string_view module;
  std::string_view command;  // empty when there is no "|"
};
std::optional<ModuleCommand> parse_module_command(std::string_view identifier);

// Whether the grant governs this call: every module command, and every call
// from a remote origin.
bool governs(std::string_view identifier, const CallOrigin& origin);

// The grant entries that allow one call, in table order; empty when the call
// is refused. Holds up to `inline_capacity` entries without allocating (the
// app's grant gives at most three per command), and converts to a span or to
// a vector for callers that keep the entries.
class MatchedEntries {
 public:
  static constexpr std::size_t inline_capacity = 4;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const GrantEntry* const* data() const {
    return spilled_.empty() ? inline_.data() : spilled_.data();
  }
  const GrantEntry* const* begin() const { return data(); }
  const GrantEntry* const* end() const { return data() + size_; }
  const GrantEntry* operator[](std::size_t i) const { return data()[i]; }

  operator std::span<const GrantEntry* const>() const { return {data(), size_}; }
  operator std::vector<const GrantEntry*>() const { return {begin(), end()}; }

  void push_back(const GrantEntry* entry);

 private:
  std::array<const GrantEntry*, inline_capacity> inline_{};
  std::vector<const GrantEntry*> spilled_;  // used once more than inline_capacity match
  std::size_t size_ = 0;
};

// Resolves one call against the tables: the matching granted entries, or
// nothing when the call is refused (also when the denied table holds a
// matching entry for it).
MatchedEntries resolve(const AccessTables& tables, std::string_view identifier,
                       std::string_view window_label, std::string_view webview_label,
                       const CallOrigin& origin);

// Whether the grant opens any command at all to pages of `origin` in this
// window and web view: the origin check of the grant on its own, for
// decisions outside the bridge (which pages may ask for a device).
bool admits(const AccessTables& tables, std::string_view window_label,
            std::string_view webview_label, const CallOrigin& origin);

// Case-sensitive glob match ('*', '?', '[...]') of a whole label.
bool glob_match(std::string_view pattern, std::string_view text);

// "Command <identifier> not allowed by ACL"
std::string not_allowed_message(std::string_view identifier);

}  // namespace taverix::access
