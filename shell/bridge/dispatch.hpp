#pragma once
// The page bridge's native side, free of any toolkit: decides whether a call
// may run, parses its arguments and hands it to its module. The GTK layer
// only moves bytes between the web view and this class.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/grant.hpp"
#include "shell/plugin.hpp"

namespace taverix::shell {

// What goes back to the page: an HTTP-like status and a body that is the
// result as JSON (status 200) or the error text (any other status).
struct Reply {
  int status = 200;
  std::string body;
  bool ok() const { return status == 200; }
};

// A call that passed the access check and waits for its body.
struct AuthorizedCall {
  std::string command;  // the identifier as the page sent it
  std::string window_label;
  std::string webview_label;
  access::MatchedEntries grants;
};

class Dispatcher {
 public:
  // Bodies above this size are refused unread beyond the limit.
  static constexpr std::size_t max_body_bytes = 1 << 20;

  Dispatcher(const access::AccessTables& tables, std::vector<std::string> local_schemes)
      : tables_(tables), local_schemes_(std::move(local_schemes)) {}

  void add_module(Plugin& module);
  Plugin* module(std::string_view name) const;

  // The shell's own calls, "shell:<name>": made by the shell's page scripts
  // (the Badging API), not commands of the grant. One is open to exactly the
  // documents the grant admits in the calling window and web view (the
  // grant's own origin check, access::admits) whose origin is that of the
  // main frame's document, and refused elsewhere like a command the grant
  // does not allow.
  using ShellCall =
      std::function<CommandResult(const nlohmann::json& args, std::string_view window_label)>;
  void add_shell_call(std::string_view name, ShellCall call);

  // The origin of a call from the text of its Origin header.
  access::CallOrigin classify_origin(std::string_view origin_header) const;

  // Runs before anything else: the method, the Origin header and the access
  // grant. An error is the reply to send at once. `main_document` is the URI
  // of the document the calling web view's main frame shows: a shell call
  // from another origin (a frame's) is refused.
  std::expected<AuthorizedCall, Reply> authorize(
      std::string_view method, const std::string* origin_header, std::string_view command,
      std::string_view window_label, std::string_view webview_label,
      std::optional<std::string_view> main_document = std::nullopt) const;

  // Parses the body (a JSON object) and runs the call. The reply, or nullopt
  // when the command works off the main thread and replies through `later`
  // (on the main thread); without `later`, every command replies at once.
  using ReplyLater = std::function<void(Reply)>;
  std::optional<Reply> dispatch(const AuthorizedCall& call, std::string_view body,
                                ReplyLater later = {}) const;

 private:
  const access::AccessTables& tables_;
  std::vector<std::string> local_schemes_;
  const ShellCall* shell_call(std::string_view identifier) const;

  std::map<std::string, Plugin*, std::less<>> modules_;
  std::map<std::string, ShellCall, std::less<>> shell_calls_;  // by identifier
};

}  // namespace taverix::shell
