#include "shell/bridge/dispatch.hpp"

#include <algorithm>
#include <optional>

namespace taverix::shell {
namespace {

constexpr std::string_view shell_call_prefix = "shell:";

Reply error_reply(int status, std::string text) { return Reply{status, std::move(text)}; }

// Whether two classified origins are the same: both the app's own content,
// or remote with the same scheme, host and port.
bool same_origin(const access::CallOrigin& a, const access::CallOrigin& b) {
  if (a.local || b.local) return a.local == b.local;
  return !a.url.protocol.empty() && a.url.protocol == b.url.protocol &&
         a.url.hostname == b.url.hostname && a.url.port == b.url.port;
}

// What `run` answers; what it throws is its error.
template <typename Run>
CommandResult result_of(Run&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return std::unexpected(CommandError{std::string("command failed: ") + e.what()});
  }
}

Reply reply_of(CommandResult result) {
  if (!result) return error_reply(400, std::move(result.error().message));
  return Reply{200, result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// A page's string may hold half of a surrogate pair (text cut in the middle
// of an emoji); JSON.stringify writes it as a lone "\ud83d" escape, which is
// not valid Unicode. Such escapes become U+FFFD, as the engine itself does
// when it encodes text, so the call is not lost.
std::string replace_lone_surrogates(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= json.size()) {
      out += c;
      continue;
    }
    const std::optional<unsigned> unit = json[i + 1] == 'u' ? hex4(json, i + 2) : std::nullopt;
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      out.append(json.substr(i, 2));  // an escape left as it is
      ++i;
      continue;
    }
    const bool high = *unit <= 0xDBFF;
    const std::optional<unsigned> next =
        high && json.substr(i + 6, 2) == "\\u" ? hex4(json, i + 8) : std::nullopt;
    if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
      out.append(json.substr(i, 12));  // a proper pair
      i += 11;
    } else {
      out += "\\ufffd";
      i += 5;
    }
  }
  return out;
}

}  // namespace

void Dispatcher::add_module(Plugin& module) {
  modules_.emplace(std::string(module.name()), &module);
}

Plugin* Dispatcher::module(std::string_view name) const {
  const auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second;
}

void Dispatcher::add_shell_call(std::string_view name, ShellCall call) {
  shell_calls_.insert_or_assign(std::string(shell_call_prefix) + std::string(name),
                                std::move(call));
}

const Dispatcher::ShellCall* Dispatcher::shell_call(std::string_view identifier) const {
  const auto it = shell_calls_.find(identifier);
  return it == shell_calls_.end() ? nullptr : &it->second;
}

access::CallOrigin Dispatcher::classify_origin(std::string_view origin_header) const {
  auto url = access::Url::parse(origin_header);
  // An opaque origin ("null") or anything else that does not parse is remote
  // and matches no pattern.
  if (!url) return access::CallOrigin::remote({});
  if (std::ranges::find(local_schemes_, url->protocol) != local_schemes_.end())
    return access::CallOrigin::local_content();
  return access::CallOrigin::remote(std::move(*url));
}

std::expected<AuthorizedCall, Reply> Dispatcher::authorize(
    std::string_view method, const std::string* origin_header, std::string_view command,
    std::string_view window_label, std::string_view webview_label,
    std::optional<std::string_view> main_document) const {
  if (method != "POST")
    return std::unexpected(
        error_reply(405, "bridge calls must use POST, not " + std::string(method)));
  if (origin_header == nullptr)
    return std::unexpected(error_reply(403, "bridge call without an Origin header"));
  if (command.empty()) return std::unexpected(error_reply(400, "bridge call without a command"));

  const access::CallOrigin origin = classify_origin(*origin_header);
  AuthorizedCall call{
      std::string(command), std::string(window_label), std::string(webview_label), {}};
  if (shell_call(command) != nullptr) {
    // A frame of another origin than the main frame's document: the shell's
    // scripts are the main frame's, so this is a page's own request.
    const bool from_main_frame =
        !main_document || same_origin(origin, classify_origin(*main_document));
    if (!from_main_frame || !access::admits(tables_, window_label, webview_label, origin))
      return std::unexpected(error_reply(403, access::not_allowed_message(command)));
  } else if (access::governs(command, origin)) {
    call.grants = access::resolve(tables_, command, window_label, webview_label, origin);
    if (call.grants.empty())
      return std::unexpected(error_reply(403, access::not_allowed_message(command)));
  }
  return call;
}

std::optional<Reply> Dispatcher::dispatch(const AuthorizedCall& call, std::string_view body,
                                          ReplyLater later) const {
  if (body.size() > max_body_bytes)
    return error_reply(
        413, "bridge call body is larger than " + std::to_string(max_body_bytes) + " bytes");
  nlohmann::json args = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded())
    args =
        nlohmann::json::parse(replace_lone_surrogates(body), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return error_reply(400, "bridge call body is not valid JSON");
  if (!args.is_object()) return error_reply(400, "bridge call body must be a JSON object");

  if (const ShellCall* shell = shell_call(call.command))
    return reply_of(result_of([&] { return (*shell)(args, call.window_label); }));

  const auto target = access::parse_module_command(call.command);
  if (!target) {
    // A command of the app itself: the app defines none.
    return error_reply(404, CommandError::not_found(call.command).message);
  }
  Plugin* const module = this->module(target->module);
  if (module == nullptr)
    return error_reply(404, "plugin " + std::string(target->module) + " not found");

  Invocation invocation{target->command, args, call.window_label, call.webview_label, call.grants};
  if (later) {
    invocation.later = [later = std::move(later)](LaterResult result) {
      later(result ? Reply{200, std::move(*result)}
                   : error_reply(400, std::move(result.error().message)));
    };
  }
  CommandResult result = result_of([&] { return module->handle(invocation); });
  if (result && result->is_discarded() && invocation.later)
    return std::nullopt;  // answered through `later`
  return reply_of(std::move(result));
}

}  // namespace taverix::shell
