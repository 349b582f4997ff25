// When the service cannot be reached.
//
// A main-frame load of a page of the service that fails for a network
// reason (unreachable.hpp says which) shows the app's own page in its place:
// the built-in offline page, loaded as the failed address's alternate
// content, so that it takes that address's place in the history (going back
// passes over it; reloading it loads the address) while its document has
// the app's own origin (taverix://localhost), never the service's. What
// failed goes to the page in its own address (?kind=&host=&detail=&next=
// &url=).
//
// While the page shows, the address is tried again by reloading it: one try
// at a time (a load already running is left to end), on the schedule of
// RetrySchedule, at once when the network comes back (GNetworkMonitor) or
// the machine wakes (logind's PrepareForSleep(false) on the system bus). A
// try that fails leaves the page where it is and tells it the next wait; one
// that reaches the service commits its document in the page's place, with
// the web view's document-start scripts like any load. The page's own "Try
// again" button goes to the address itself (location.replace), which is a
// load like any other here.
//
// Not offline, and left as they were: a certificate the engine refused
// (load-failed-with-tls-errors), a load cancelled by another, the service's
// own error pages (any response of the host is a success), a crashed web
// process (crash recovery reloads, or shows its bar).

#include "shell/windows/offline.hpp"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "shell/bridge/schemes.hpp"
#include "shell/gobject.hpp"
#include "shell/windows/retry_schedule.hpp"
#include "shell/windows/unreachable.hpp"

namespace taverix::shell {
namespace {

constexpr const char* logind_name = "org.freedesktop.login1";
constexpr const char* logind_path = "/org/freedesktop/login1";
constexpr const char* logind_manager = "org.freedesktop.login1.Manager";

std::string escaped(std::string_view value) {
  const std::string copy(value);
  const GChars out(g_uri_escape_string(copy.c_str(), nullptr, FALSE));
  return out ? std::string(out.get()) : std::string();
}

std::string host_of(const std::string& uri) {
  const std::unique_ptr<GUri, FreeWith<g_uri_unref>> parsed(
      g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  return host != nullptr ? host : "";
}

guint milliseconds(RetrySchedule::Clock::duration wait) {
  return static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
}

unsigned whole_seconds(RetrySchedule::Clock::duration wait) {
  return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

class Reachability {
 public:
  Reachability(WindowState& window, const Context& context)
      : view_(window.web_view),
        label_(window.label),
        context_(context),
        cancel_(adopt(g_cancellable_new())) {}

  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  ~Reachability() {
    g_cancellable_cancel(cancel_.get());
    stop_timer();
    if (monitor_ && monitor_handler_ != 0)
      g_signal_handler_disconnect(monitor_.get(), monitor_handler_);
    if (bus_ && sleep_subscription_ != 0)
      g_dbus_connection_signal_unsubscribe(bus_.get(), sleep_subscription_);
  }

  // The engine's main-frame failure: true when the app's page takes it.
  bool load_failed(WebKitLoadEvent stage, const char* failing_uri, const GError* error) noexcept {
    trying_ = false;
    alternate_pending_ = false;  // a page of ours still loading ended here too
    const std::string uri = failing_uri != nullptr ? failing_uri : "";
    std::optional<Unreachable> kind = unreachable_kind(error);
    std::string detail = error != nullptr && error->message != nullptr ? error->message : "";
    if (!kind && !tunnel_refused_.empty() && tunnel_refused_ == uri &&
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      kind = Unreachable::proxy;
      detail = tunnel_refused_detail_;
    }
    tunnel_refused_.clear();
    tunnel_refused_detail_.clear();
    // Only a load that never reached the host: one that failed after its
    // document was committed shows what came, as the engine does.
    const bool before_commit = stage == WEBKIT_LOAD_STARTED || stage == WEBKIT_LOAD_REDIRECTED;
    if (!kind || !before_commit || !of_the_service(uri)) {
      // Not offline. A load that ended so while the page shows (cancelled by
      // another, say) leaves the schedule going.
      if (!failed_uri_.empty() && showing_ && timer_ == 0)
        arm(RetrySchedule::delay_after(schedule_.failures()));
      return false;
    }
    unreachable(uri, *kind, detail);
    return true;
  }

  // A main-frame response that is the proxy's refusal of its tunnel is
  // ignored (no document of the service's origin is made of it) and its
  // load counted as failed for the proxy.
  bool response(WebKitPolicyDecision* decision) noexcept {
    auto* policy = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(policy)) return false;
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(policy);
    if (answer == nullptr) return false;
    const char* uri = webkit_uri_response_get_uri(answer);
    if (uri == nullptr || !of_the_service(uri)) return false;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(answer);
    std::size_t header_count = 0;
    if (headers != nullptr)
      soup_message_headers_foreach(
          headers,
          [](const char*, const char*, gpointer count) { ++*static_cast<std::size_t*>(count); },
          &header_count);
    const GChars scheme(g_uri_parse_scheme(uri));
    const unsigned status = webkit_uri_response_get_status_code(answer);
    if (!scheme || !is_tunnel_refusal(scheme.get(), status, header_count)) return false;
    // What the load-failed that follows tells the page.
    tunnel_refused_ = uri;
    tunnel_refused_detail_ = "The proxy answered the tunnel to " + host_of(uri) + " with HTTP " +
                             std::to_string(status) + ".";
    webkit_policy_decision_ignore(decision);
    return true;
  }

  void document_ended(const DocumentEnd& end) noexcept {
    if (end.why == DocumentEnd::Why::new_document && alternate_pending_) {
      alternate_pending_ = false;
      showing_ = true;
      return;
    }
    // Anything else committed in the page's place (the service's page: a try
    // reached it; the certificate notice; a page of another origin), the web
    // process gone (crash recovery decides what loads next) or the window
    // closed: no more tries.
    showing_ = false;
    trying_ = false;
    failed_uri_.clear();
    stop_timer();
    schedule_.reset();
  }

 private:
  bool of_the_service(std::string_view uri) const {
    auto url = access::Url::parse(uri);
    return url && access::admits(context_.access, label_, label_,
                                 access::CallOrigin::remote(std::move(*url)));
  }

  void unreachable(const std::string& uri, Unreachable kind, const std::string& detail) {
    watch_wake_sources();
    std::string kind_name(unreachable_name(kind));
    // The name service and routes fail alike when there is no network at
    // all; the monitor tells which it was.
    const bool no_network = monitor_ && !g_network_monitor_get_network_available(monitor_.get());
    if (no_network && (kind == Unreachable::name || kind == Unreachable::unreachable ||
                       kind == Unreachable::network))
      kind_name = "offline";
    const auto wait = schedule_.failed();
    if (showing_ && uri == failed_uri_) {
      tell_page({{"state", "waiting"},
                 {"kind", kind_name},
                 {"detail", detail},
                 {"next", whole_seconds(wait)}});
    } else {
      show_page(uri, kind_name, detail, wait);
    }
    failed_uri_ = uri;
    arm(wait);
  }

  void show_page(const std::string& uri, const std::string& kind, const std::string& detail,
                 RetrySchedule::Clock::duration wait) {
    auto served = resources::offline_content().get(resources::offline_page_path);
    if (!served || !*served) return;  // the engine's own error then: nothing better to show
    const std::string base =
        std::string(own_scheme) + "://localhost/offline?kind=" + escaped(kind) +
        "&host=" + escaped(host_of(uri)) + "&detail=" + escaped(detail) +
        "&next=" + std::to_string(whole_seconds(wait)) + "&url=" + escaped(uri);
    alternate_pending_ = true;
    webkit_web_view_load_alternate_html(view_, (*served)->c_str(), uri.c_str(), base.c_str());
  }

  // The page's state, if the page is still the one shown (the script does
  // nothing in any other document).
  void tell_page(const nlohmann::json& state) {
    if (!showing_) return;
    const std::string script =
        "if (location.protocol === '" + std::string(own_scheme) +
        ":' && window.taverixOffline) window.taverixOffline.update(" +
        state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, cancel_.get(),
                                        &Reachability::told, nullptr);
  }

  static void told(GObject* source, GAsyncResult* result, gpointer) noexcept {
    // Nothing to do with the answer; a cancelled call is one of a view gone.
    const auto [value, error] = finish<Ref<JSCValue>>(webkit_web_view_evaluate_javascript_finish,
                                                      WEBKIT_WEB_VIEW(source), result);
  }

  void arm(RetrySchedule::Clock::duration wait) {
    stop_timer();
    timer_ = g_timeout_add(milliseconds(wait), &Reachability::on_timer, this);
  }

  void stop_timer() {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
  }

  static gboolean on_timer(gpointer data) noexcept {
    auto* self = static_cast<Reachability*>(data);
    self->timer_ = 0;
    self->try_now();
    return G_SOURCE_REMOVE;
  }

  void try_now() {
    if (failed_uri_.empty() || trying_) return;
    // One load at a time: one running now (the page's own Try again, a
    // navigation) ends in a commit or a failure, which decides what follows.
    if (webkit_web_view_is_loading(view_)) return;
    trying_ = true;
    schedule_.started(RetrySchedule::Clock::now());
    tell_page({{"state", "trying"}});
    if (showing_)
      webkit_web_view_reload(view_);  // the page's alternate address: the one that failed
    else
      webkit_web_view_load_uri(view_, failed_uri_.c_str());
  }

  // The network came back or the machine woke: a try now, or as soon as the
  // schedule's gap allows.
  void woke() {
    if (failed_uri_.empty()) return;
    const auto wait = schedule_.woke(RetrySchedule::Clock::now());
    if (trying_) return;  // the running try decides
    arm(wait);
  }

  // The network monitor and logind, once the service has first been found
  // unreachable; the app keeps no system bus connection before that.
  void watch_wake_sources() {
    if (watching_) return;
    watching_ = true;
    monitor_ = retain(g_network_monitor_get_default());
    if (monitor_) {
      monitor_handler_ = g_signal_connect(
          monitor_.get(), "network-changed",
          G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) noexcept {
            if (available) static_cast<Reachability*>(data)->woke();
          }),
          this);
    }
    // No system bus, or no logind on it: the timer alone.
    g_bus_get(G_BUS_TYPE_SYSTEM, cancel_.get(), &Reachability::bus_ready, this);
  }

  static void bus_ready(GObject*, GAsyncResult* result, gpointer data) noexcept {
    auto [bus, error] = finish<Ref<GDBusConnection>>(g_bus_get_finish, result);
    if (!bus) return;  // cancelled (the window is gone), or no system bus
    auto* self = static_cast<Reachability*>(data);
    self->bus_ = std::move(bus);
    self->sleep_subscription_ = g_dbus_connection_signal_subscribe(
        self->bus_.get(), logind_name, logind_manager, "PrepareForSleep", logind_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Reachability::prepare_for_sleep, self, nullptr);
  }

  static void prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant* parameters, gpointer data) noexcept {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = TRUE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    if (!going_to_sleep) static_cast<Reachability*>(data)->woke();
  }

  WebKitWebView* view_;  // owned by the window, which outlives this
  std::string label_;
  const Context& context_;
  Ref<GCancellable> cancel_;

  std::string failed_uri_;          // the address tried again; empty: nothing to try
  bool showing_ = false;            // the app's page is the document shown
  bool alternate_pending_ = false;  // the app's page is loading
  bool trying_ = false;             // a try of ours is loading
  std::string tunnel_refused_;      // the address whose response was the proxy's refusal
  std::string tunnel_refused_detail_;
  RetrySchedule schedule_;
  guint timer_ = 0;

  bool watching_ = false;
  Ref<GNetworkMonitor> monitor_;
  gulong monitor_handler_ = 0;
  Ref<GDBusConnection> bus_;
  guint sleep_subscription_ = 0;
};

void watch_reachability(WindowState& window, const Context& context) {
  auto reachability = std::make_shared<Reachability>(window, context);
  std::weak_ptr<Reachability> weak = reachability;
  connect<gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*)>(
      window.web_view, "load-failed",
      [weak](WebKitWebView*, WebKitLoadEvent stage, const char* uri, GError* error) -> gboolean {
        auto self = weak.lock();
        return self && self->load_failed(stage, uri, error) ? TRUE : FALSE;
      });
  connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
      window.web_view, "decide-policy",
      [weak](WebKitWebView*, WebKitPolicyDecision* decision,
             WebKitPolicyDecisionType type) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto self = weak.lock();
        return self && self->response(decision) ? TRUE : FALSE;
      });
  window.document_end.subscribe(
      [reachability](const DocumentEnd& end) { reachability->document_ended(end); });
}

}  // namespace

void watch_reachability(WindowsRoom& windows, const Context& context) {
  windows.on_window_built([&context](WindowState& window) { watch_reachability(window, context); });
}

}  // namespace taverix::shell
