#include "shell/windows/unreachable.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "shell/gobject.hpp"

namespace taverix::shell {
namespace {

// Which errors of a main-frame load count as "the service cannot be
// reached": the network stack's own (GIO's, the resolver's), which the
// engine passes on, and the engine's transport failure; never a cancelled
// load, a policy decision or a TLS failure.
TEST(Unreachable, KindOfEachLoadError) {
  struct Case {
    const char* name;
    GQuark domain;
    int code;
    std::optional<Unreachable> kind;
  };
  const Case cases[] = {
      {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, Unreachable::name},
      {"name service failing", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
       Unreachable::name},
      {"resolver's internal error", G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, std::nullopt},
      {"host not found", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, Unreachable::name},
      {"refused (host or proxy)", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, Unreachable::refused},
      {"reset", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, Unreachable::reset},
      {"closed before any answer", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, Unreachable::reset},
      {"not connected", G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, Unreachable::reset},
      {"proxy failed", G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, Unreachable::proxy},
      {"proxy forbids", G_IO_ERROR, G_IO_ERROR_PROXY_NOT_ALLOWED, Unreachable::proxy},
      {"proxy wants a password", G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, Unreachable::proxy},
      {"proxy refused the password", G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED, Unreachable::proxy},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, Unreachable::timeout},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, Unreachable::unreachable},
      {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, Unreachable::unreachable},
      {"engine's transport failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT,
       Unreachable::network},
      // Not offline.
      {"cancelled by another load (engine)", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
       std::nullopt},
      {"cancelled (GIO)", G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
      {"engine's generic failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, std::nullopt},
      {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, std::nullopt},
      {"missing file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
       std::nullopt},
      {"a download or an ignored response", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
      {"a type the view cannot show", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, std::nullopt},
      {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, std::nullopt},
      {"TLS handshake failed", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, std::nullopt},
      {"not TLS", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, std::nullopt},
      {"any other GIO error", G_IO_ERROR, G_IO_ERROR_FAILED, std::nullopt},
      {"permission denied", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GErrorPtr error(g_error_new_literal(c.domain, c.code, "message"));
    EXPECT_EQ(unreachable_kind(error.get()), c.kind);
  }
  EXPECT_EQ(unreachable_kind(nullptr), std::nullopt);
}

TEST(Unreachable, NamesThePageKnows) {
  for (auto [kind, name] : {std::pair{Unreachable::name, "name"},
                            {Unreachable::refused, "refused"},
                            {Unreachable::reset, "reset"},
                            {Unreachable::proxy, "proxy"},
                            {Unreachable::timeout, "timeout"},
                            {Unreachable::unreachable, "unreachable"},
                            {Unreachable::network, "network"}})
    EXPECT_EQ(unreachable_name(kind), name);
}

// The proxy's refusal of a tunnel reaches the engine as an error status with
// no header at all; a server's answer, even an error page, carries headers.
TEST(Unreachable, TunnelRefusal) {
  struct Case {
    const char* name;
    const char* scheme;
    unsigned status;
    std::size_t headers;
    bool refusal;
  };
  for (const Case& c : {
           Case{"502 from the proxy", "https", 502, 0, true},
           Case{"403 from the proxy", "https", 403, 0, true},
           Case{"407 from the proxy", "https", 407, 0, true},
           Case{"the service's own 503", "https", 503, 3, false},
           Case{"a 200 without headers", "https", 200, 0, false},
           Case{"plain http: a proxy answers for the host", "http", 502, 0, false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_tunnel_refusal(c.scheme, c.status, c.headers), c.refusal);
  }
}

}  // namespace
}  // namespace taverix::shell
