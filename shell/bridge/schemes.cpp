// The shell's URL schemes: the app's own origin, serving the built-in
// content, and the page bridge, which pages call with
//   fetch("taverix-ipc://localhost/<command>", {method: "POST", body: <JSON>})
// The engine sets the Origin header to the calling frame's origin; that and
// the web view the request came from decide what the call may do. A call may
// carry the page's name for it ("?call=<token>.<number>&settled=<n>"), which
// the call ledger follows; the page asks the ledger about calls that have
// waited a while with
//   fetch("taverix-ipc://localhost/-/calls?call=<token>.<n>&settled=<n>",
//         {method: "POST", body: <JSON array of call numbers>})
// (a raw path no encoded command identifier can have).

#include "shell/bridge/schemes.hpp"

#include <cstring>

#include "shell/context.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view body,
             const char* content_type, const std::string* allow_origin) {
  auto bytes = GBytesPtr(g_bytes_new(body.data(), body.size()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (allow_origin != nullptr) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin->c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond(WebKitURISchemeRequest* request, const Reply& reply, const std::string* origin) {
  respond(request, reply.status, reply.body,
          reply.ok() ? "application/json" : "text/plain; charset=utf-8", origin);
}

// ------------------------------------------------------------- own origin

const char* content_type_for(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

void on_own_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const auto& bridge = *static_cast<const Bridge*>(data);
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = resources::serve(bridge.context.content, path != nullptr ? path : "");
    if (!served) {
      respond(request, 500, "built-in content could not be read: " + served.error(),
              "text/plain; charset=utf-8", nullptr);
    } else if (!*served) {
      respond(request, 404, "not found", "text/plain; charset=utf-8", nullptr);
    } else {
      respond(request, 200, (*served)->bytes, content_type_for((*served)->path), nullptr);
    }
  } catch (const std::exception& e) {
    respond(request, 500, e.what(), "text/plain; charset=utf-8", nullptr);
  }
}

// ------------------------------------------------------------------ bridge

constexpr std::string_view ledger_path = "/-/calls";

// The page's name for a call, from the query of the request's URI.
std::optional<CallName> call_name(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr) return std::nullopt;
  std::string_view text = uri;
  text = text.substr(0, text.find('#'));
  const std::size_t question = text.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  return CallLedger::parse(text.substr(question + 1));
}

// A request the bridge holds until it answers: a call whose access was
// granted, or a question to the ledger, while its body is read and the call
// runs.
struct PendingCall {
  Bridge* bridge;
  Ref<WebKitURISchemeRequest> request;
  Ref<GInputStream> body_stream;
  std::string origin;
  std::string webview;
  std::optional<CallName> name;
  std::optional<AuthorizedCall> call;  // none: a question to the ledger
  std::string body;
};

// Answers the request, and tells the ledger when it was a named call.
void answer(const PendingCall& pending, const Reply& reply) noexcept {
  respond(pending.request.get(), reply, &pending.origin);
  if (pending.name && pending.call) pending.bridge->ledger.answered(pending.webview, *pending.name);
}

constexpr gsize read_chunk = 16 * 1024;

// The ledger's answer: {"calls": ["held" | "answered" | "unseen", ...], "highest": n}.
Reply ledger_reply(const PendingCall& pending) {
  if (!pending.name) return Reply{400, "call ledger question without a valid call name"};
  const auto numbers = nlohmann::json::parse(pending.body, nullptr, false);
  if (!numbers.is_array())
    return Reply{400, "call ledger question must be a JSON array of numbers"};
  std::vector<std::uint64_t> asked;
  for (const auto& n : numbers) {
    if (!n.is_number_unsigned())
      return Reply{400, "call ledger question must be a JSON array of numbers"};
    asked.push_back(n.get<std::uint64_t>());
  }
  const auto report = pending.bridge->ledger.report(pending.webview, *pending.name, asked);
  nlohmann::json calls = nlohmann::json::array();
  for (const auto seen : report.calls) calls.push_back(seen_text(seen));
  return Reply{200, nlohmann::json{{"calls", calls}, {"highest", report.highest}}.dump()};
}

void finish_call(std::unique_ptr<PendingCall> owned) noexcept {
  // A command that works off the main thread answers later, through the
  // callback, which holds the request until then.
  const std::shared_ptr<PendingCall> pending = std::move(owned);
  try {
    if (!pending->call) {
      answer(*pending, pending->body.size() > Dispatcher::max_body_bytes
                           ? Reply{413, "call ledger question is too large"}
                           : ledger_reply(*pending));
      return;
    }
    auto reply = pending->bridge->dispatcher.dispatch(
        *pending->call, pending->body,
        [pending](const Reply& later) noexcept { answer(*pending, later); });
    std::string().swap(pending->body);  // the command took what it needs
    if (reply) answer(*pending, *reply);
  } catch (const std::exception& e) {
    answer(*pending, Reply{500, std::string("bridge call failed: ") + e.what()});
  }
}

void read_more(std::unique_ptr<PendingCall> pending) noexcept;

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  const auto [chunk, error] =
      finish<GBytesPtr>(g_input_stream_read_bytes_finish, G_INPUT_STREAM(source), result);
  if (error) {
    answer(*pending,
           Reply{400, std::string("bridge call body could not be read: ") + error->message});
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
  if (size == 0) {
    finish_call(std::move(pending));
    return;
  }
  pending->body.append(bytes, size);
  if (pending->body.size() > Dispatcher::max_body_bytes) {
    // Refused without reading the rest.
    finish_call(std::move(pending));
    return;
  }
  read_more(std::move(pending));
}

void read_more(std::unique_ptr<PendingCall> pending) noexcept {
  GInputStream* stream = pending->body_stream.get();
  g_input_stream_read_bytes_async(stream, read_chunk, G_PRIORITY_DEFAULT, nullptr, on_body_read,
                                  pending.release());
}

// The command identifier from "taverix-ipc://localhost/<percent-encoded identifier>".
std::string command_of(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == nullptr) return {};
  std::string_view encoded = path;
  if (encoded.starts_with('/')) encoded.remove_prefix(1);
  const std::string copy(encoded);
  GChars decoded{g_uri_unescape_string(copy.c_str(), nullptr)};
  return decoded ? std::string(decoded.get()) : std::string();
}

void on_bridge_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto& bridge = *static_cast<Bridge*>(data);
  try {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_text =
        headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const std::optional<std::string> origin =
        origin_text != nullptr ? std::optional<std::string>(origin_text) : std::nullopt;
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method = method_text != nullptr ? method_text : "";

    // The labels come from the web view that sent the request, never from the page.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const WindowState* window = bridge.windows.window_of(view);
    const std::string label = window != nullptr ? window->label : std::string();
    const std::optional<CallName> name = call_name(request);
    const char* main_document = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;

    const char* path = webkit_uri_scheme_request_get_path(request);
    const bool asks_ledger = path != nullptr && path == ledger_path;
    std::optional<AuthorizedCall> call;
    if (!asks_ledger) {
      auto authorized =
          bridge.dispatcher.authorize(method, origin ? &*origin : nullptr, command_of(request),
                                      label, label, main_document != nullptr ? main_document : "");
      if (!authorized) {
        respond(request, authorized.error(), origin ? &*origin : nullptr);
        return;
      }
      call = std::move(*authorized);
      if (name) bridge.ledger.received(label, *name);
    } else if (method != "POST" || !origin) {
      respond(request, 405, "call ledger questions must use POST with an Origin header",
              "text/plain; charset=utf-8", origin ? &*origin : nullptr);
      return;
    }
    auto pending = std::make_unique<PendingCall>(
        PendingCall{&bridge,
                    retain(request),
                    adopt(webkit_uri_scheme_request_get_http_body(request)),
                    *origin,
                    label,
                    name,
                    std::move(call),
                    {}});
    if (!pending->body_stream) {
      finish_call(std::move(pending));
      return;
    }
    read_more(std::move(pending));
  } catch (const std::exception& e) {
    respond(request, 500, std::string("bridge call failed: ") + e.what(),
            "text/plain; charset=utf-8", nullptr);
  }
}

}  // namespace

Bridge::Bridge(const Context& context, WindowsRoom& windows)
    : dispatcher(context.access, std::vector<std::string>{own_scheme, bridge_scheme}),
      context(context),
      windows(windows) {}

void Bridge::follow_windows() {
  windows.on_window_built([this](WindowState& window) {
    window.document_end.subscribe(
        [this, label = window.label](const DocumentEnd&) { ledger.drop(label); });
  });
  end_background_with_documents(windows, background);
}

void Bridge::register_schemes(WebKitWebContext* web_context) {
  WebKitWebContext* context = web_context;
  webkit_web_context_register_uri_scheme(context, own_scheme, on_own_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, bridge_scheme, on_bridge_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {own_scheme, bridge_scheme}) {
    // Secure, so HTTPS pages may call the bridge; CORS-enabled, so fetch()
    // reaches it at all.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace taverix::shell
