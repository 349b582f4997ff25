#pragma once
// Which failed loads mean "the service cannot be reached" (the network, the
// name service, the proxy or the host is not there) and which do not (a
// certificate the engine refused, a load cancelled by another, a policy
// decision, a response of the service itself). GTK layer only.

#include <glib.h>

#include <optional>
#include <string_view>

namespace taverix::shell {

// Why the service could not be reached, as the app's page tells it.
enum class Unreachable {
  name,         // the host name did not resolve
  refused,      // the host or the proxy refused the connection
  reset,        // the connection was cut before an answer came
  proxy,        // the proxy would not open a tunnel to the host
  timeout,      // no answer in time
  unreachable,  // no route to the host: the network is down
  network,      // another failure of the connection itself
};

// The kind's name in the page's address ("name", "refused", ...).
std::string_view unreachable_name(Unreachable kind);

// The kind of a main-frame load's error, or nullopt where the failure is not
// one of reaching the service (cancelled, a policy decision, TLS, anything
// else).
std::optional<Unreachable> unreachable_kind(const GError* error);

// Whether a main-frame response is the proxy's refusal to open a tunnel
// rather than an answer of the host: for an https: request the engine hands
// the proxy's error status on with no header at all, as no server's answer
// comes.
bool is_tunnel_refusal(std::string_view scheme, unsigned status, std::size_t header_count);

}  // namespace taverix::shell
