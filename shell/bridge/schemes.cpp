// The shell's URL schemes: the app's own origin, serving the built-in
// content, and the page bridge, which pages call with
//   fetch("taverix-ipc://localhost/<command>", {method: "POST", body: <JSON>})
// The engine sets the Origin header to the calling frame's origin; that and
// the web view the request came from decide what the call may do.

#include "shell/bridge/schemes.hpp"

#include <cstring>

#include "shell/state.hpp"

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
  auto& state = *static_cast<AppState*>(data);
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = resources::serve(state.context->content, path != nullptr ? path : "");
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

// A call whose access was granted, while its body is read.
struct PendingCall {
  AppState* state;
  Ref<WebKitURISchemeRequest> request;
  Ref<GInputStream> body_stream;
  std::string origin;
  AuthorizedCall call;
  std::string body;
};

constexpr gsize read_chunk = 16 * 1024;

void finish_call(std::unique_ptr<PendingCall> pending) noexcept {
  try {
    const Reply reply = pending->state->dispatcher->dispatch(pending->call, pending->body);
    respond(pending->request.get(), reply, &pending->origin);
  } catch (const std::exception& e) {
    respond(pending->request.get(), Reply{500, std::string("bridge call failed: ") + e.what()},
            &pending->origin);
  }
}

void read_more(std::unique_ptr<PendingCall> pending) noexcept;

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  const auto [chunk, error] =
      finish<GBytesPtr>(g_input_stream_read_bytes_finish, G_INPUT_STREAM(source), result);
  if (error) {
    respond(pending->request.get(),
            Reply{400, std::string("bridge call body could not be read: ") + error->message},
            &pending->origin);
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
  auto& state = *static_cast<AppState*>(data);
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
    const WindowState* window = state.window_of(view);
    const std::string label = window != nullptr ? window->label : std::string();
    const char* main_document = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;

    auto call =
        state.dispatcher->authorize(method, origin ? &*origin : nullptr, command_of(request), label,
                                    label, main_document != nullptr ? main_document : "");
    if (!call) {
      respond(request, call.error(), origin ? &*origin : nullptr);
      return;
    }
    auto pending = std::make_unique<PendingCall>(
        PendingCall{&state,
                    retain(request),
                    adopt(webkit_uri_scheme_request_get_http_body(request)),
                    *origin,
                    std::move(*call),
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

void register_schemes(AppState& state) {
  WebKitWebContext* context = state.web_context.get();
  webkit_web_context_register_uri_scheme(context, own_scheme, on_own_request, &state, nullptr);
  webkit_web_context_register_uri_scheme(context, bridge_scheme, on_bridge_request, &state,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {own_scheme, bridge_scheme}) {
    // Secure, so HTTPS pages may call the bridge; CORS-enabled, so fetch()
    // reaches it at all.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace taverix::shell
