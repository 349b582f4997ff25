#include "shell/windows/unreachable.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace taverix::shell {

std::string_view unreachable_name(Unreachable kind) {
  switch (kind) {
    case Unreachable::name:
      return "name";
    case Unreachable::refused:
      return "refused";
    case Unreachable::reset:
      return "reset";
    case Unreachable::proxy:
      return "proxy";
    case Unreachable::timeout:
      return "timeout";
    case Unreachable::unreachable:
      return "unreachable";
    case Unreachable::network:
      return "network";
  }
  return "network";
}

std::optional<Unreachable> unreachable_kind(const GError* error) {
  if (error == nullptr) return std::nullopt;
  // The engine passes the network stack's own error on: GIO's and the
  // resolver's domains and codes.
  if (error->domain == G_RESOLVER_ERROR) {
    switch (error->code) {
      case G_RESOLVER_ERROR_NOT_FOUND:
      case G_RESOLVER_ERROR_TEMPORARY_FAILURE:
        return Unreachable::name;
      default:
        return std::nullopt;
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return Unreachable::name;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return Unreachable::refused;
      case G_IO_ERROR_CONNECTION_CLOSED:  // ECONNRESET, EPIPE (G_IO_ERROR_BROKEN_PIPE)
      case G_IO_ERROR_PARTIAL_INPUT:      // the connection ended before any answer
      case G_IO_ERROR_NOT_CONNECTED:
        return Unreachable::reset;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
        return Unreachable::proxy;
      case G_IO_ERROR_TIMED_OUT:
        return Unreachable::timeout;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return Unreachable::unreachable;
      default:
        // G_IO_ERROR_CANCELLED (a load given up for another) among them.
        return std::nullopt;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    // The engine's own words for a transport that failed; a cancelled load
    // and an unknown scheme or missing file are not about the network.
    if (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) return Unreachable::network;
    return std::nullopt;
  }
  // WebKitPolicyError (downloads, ignored navigations), G_TLS_ERROR (a
  // certificate or handshake the engine refused: never retried as if
  // offline), libsoup's message errors: not offline.
  return std::nullopt;
}

bool is_tunnel_refusal(std::string_view scheme, unsigned status, std::size_t header_count) {
  return scheme == "https" && status >= 400 && status < 600 && header_count == 0;
}

}  // namespace taverix::shell
