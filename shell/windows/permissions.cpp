// A web view's permission requests.
//
// The engine gives a request no frame and no origin. The origin asked for is
// the one of the document the main frame last committed; a request is put to
// the user only when the access grant admits that origin in this window.
// Frames: the engine's permissions policy keeps camera, microphone, screen
// capture and location to the top document and frames of its own origin
// (their default allowlist is 'self'), so a cross-origin frame's request
// never reaches us unless the page delegates it with an `allow` attribute;
// a frame of the page's own origin is the same principal as the page. The
// document-start guard script (below) takes the device calls away from
// every frame as well, so a frame that the page delegated to still gets a
// refusal, without a question.

#include "shell/windows/permissions.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "access/grant.hpp"
#include "shell/bridge/dispatch.hpp"
#include "shell/context.hpp"
#include "shell/gobject.hpp"
#include "shell/windows/accessible.hpp"

namespace taverix::shell {
namespace {

// Runs in every frame but the top one, at document start: the device calls
// refuse at once, as the engine refuses a request we deny.
constexpr const char* frame_guard_script = R"js((() => {
  if (window.top === window) return;
  const refuse = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
  const locationRefused = (_success, error) => {
    if (typeof error === 'function')
      setTimeout(() => error({ code: 1, message: 'User denied Geolocation', PERMISSION_DENIED: 1,
                               POSITION_UNAVAILABLE: 2, TIMEOUT: 3 }), 0);
    return 0;
  };
  const replace = (proto, name, fn) => {
    if (proto && typeof proto[name] === 'function')
      Object.defineProperty(proto, name, { value: fn, writable: false, configurable: false });
  };
  if (typeof MediaDevices !== 'undefined') {
    replace(MediaDevices.prototype, 'getUserMedia', refuse);
    replace(MediaDevices.prototype, 'getDisplayMedia', refuse);
  }
  if (typeof Geolocation !== 'undefined') {
    replace(Geolocation.prototype, 'getCurrentPosition', locationRefused);
    replace(Geolocation.prototype, 'watchPosition', locationRefused);
  }
  // A frame is refused whatever it asks, so its states say so.
  if (typeof Permissions !== 'undefined' && typeof Permissions.prototype.query === 'function') {
    const query = Permissions.prototype.query;
    replace(Permissions.prototype, 'query', function (descriptor) {
      return query.call(this, descriptor).then((status) => {
        Object.defineProperty(status, 'state', { value: 'denied' });
        return status;
      });
    });
  }
})();)js";

// The origin of a URL as the dialog names it: scheme, host and a port other
// than the scheme's default.
std::string origin_text(const access::Url& url) {
  std::string text = url.protocol + "://" + url.hostname;
  if (!url.port.empty()) text += ":" + url.port;
  return text;
}

// A query's origin as origin_text() writes a page's.
std::string origin_text(WebKitSecurityOrigin* origin) {
  const char* protocol = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  std::string text =
      std::string(protocol != nullptr ? protocol : "") + "://" + (host != nullptr ? host : "");
  if (const guint16 port = webkit_security_origin_get_port(origin); port != 0)
    text += ":" + std::to_string(port);
  return text;
}

WebKitPermissionState webkit_state(PermissionState state) {
  switch (state) {
    case PermissionState::granted:
      return WEBKIT_PERMISSION_STATE_GRANTED;
    case PermissionState::prompt:
      return WEBKIT_PERMISSION_STATE_PROMPT;
    case PermissionState::denied:
      return WEBKIT_PERMISSION_STATE_DENIED;
  }
  return WEBKIT_PERMISSION_STATE_DENIED;
}

// The kind of a request, and the devices a camera/microphone/screen or
// location request is for.
RequestKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
      WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
    return RequestKind::devices;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return RequestKind::device_info;
  // The engine's own notifications (the page's go through the notification
  // bridge), pointer lock, encrypted media, storage access for embedded
  // sites, clipboard reads by script, installing media plugins and any kind
  // this build does not know.
  return RequestKind::other;
}

Devices devices_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A screen capture may carry the screen's sound: both are the screen.
    if (webkit_user_media_permission_is_for_display_device(media)) return Device::screen;
    Devices devices;
    if (webkit_user_media_permission_is_for_video_device(media)) devices = devices | Device::camera;
    if (webkit_user_media_permission_is_for_audio_device(media))
      devices = devices | Device::microphone;
    return devices;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return Device::location;
  return {};
}

void settle(WebKitPermissionRequest* request, bool allow) {
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
}

// One window's requests: the dialog open now and the device requests waiting
// for it, oldest first.
class Requests : public std::enable_shared_from_this<Requests> {
 public:
  Requests(WindowState& window, const Context& context, const Dispatcher& dispatcher,
           DeviceAnswers& answers)
      : view_(window.web_view),
        label_(window.label),
        context_(context),
        dispatcher_(dispatcher),
        answers_(answers) {}

  gboolean on_request(WebKitPermissionRequest* request) noexcept {
    const RequestKind kind = kind_of(request);
    const Devices devices = devices_of(request);
    const std::optional<std::string> origin = admitted_origin();
    if (kind == RequestKind::devices && origin && !devices.empty()) {
      // In turn behind an open dialog: next() decides it when its turn comes.
      waiting_.push_back({*origin, devices, retain(request)});
      if (dialog_ == nullptr) next();
      return TRUE;
    }
    const auto decision = decide_request(kind, devices, origin, answers_);
    settle(request, decision.kind == DeviceAnswers::Decision::Kind::allow);
    return TRUE;
  }

  // navigator.permissions.query: the state of what a request of this name
  // would get now, from the page of the main frame; a frame of another
  // origin would be refused.
  gboolean on_query(WebKitPermissionStateQuery* query) noexcept {
    const char* name = webkit_permission_state_query_get_name(query);
    WebKitSecurityOrigin* asker = webkit_permission_state_query_get_security_origin(query);
    std::optional<std::string> origin = admitted_origin();
    if (origin && (asker == nullptr || origin_text(asker) != *origin)) origin.reset();
    const auto permission = permission_named(name != nullptr ? name : "");
    PermissionState state = PermissionState::denied;
    if (permission) {
      state = permission_state(
          decide_request(permission->kind, permission->devices, origin, answers_).kind);
    } else if (origin && notifications_open()) {
      // The notification bridge's: its permission command, open to this
      // page, answers granted.
      state = PermissionState::granted;
    }
    webkit_permission_state_query_finish(query, webkit_state(state));
    return TRUE;
  }

  // A new document in the main frame, or none (a crashed web process): what
  // the old one asked is refused and its question withdrawn.
  void document_changed(std::string committed_uri) noexcept {
    committed_uri_ = std::move(committed_uri);
    std::deque<Waiting> dropped;
    dropped.swap(waiting_);
    for (auto& w : dropped) webkit_permission_request_deny(w.request.get());
    if (dialog_ != nullptr) gtk_widget_destroy(dialog_);  // its destroy handler clears dialog_
  }

 private:
  struct Waiting {
    std::string origin;
    Devices devices;
    Ref<WebKitPermissionRequest> request;
  };

  // The origin of the main frame's document when the grant admits it here.
  std::optional<std::string> admitted_origin() const {
    if (committed_uri_.empty()) return std::nullopt;
    auto url = access::Url::parse(committed_uri_);
    if (!url) return std::nullopt;
    const access::CallOrigin origin = dispatcher_.classify_origin(committed_uri_);
    if (!access::admits(context_.access, label_, label_, origin)) return std::nullopt;
    return origin_text(*url);
  }

  // Whether the grant lets the main frame's page call the notification
  // bridge's permission command (which answers granted).
  bool notifications_open() const {
    const access::CallOrigin origin = dispatcher_.classify_origin(committed_uri_);
    return !access::resolve(context_.access, "plugin:notification|is_permission_granted", label_,
                            label_, origin)
                .empty();
  }

  // Settles what the answers so far decide, then puts the next open
  // question to the user.
  void next() noexcept {
    while (!waiting_.empty() && dialog_ == nullptr) {
      Waiting& front = waiting_.front();
      const auto decision =
          decide_request(RequestKind::devices, front.devices, front.origin, answers_);
      if (decision.kind == DeviceAnswers::Decision::Kind::ask) {
        ask(front.origin, decision.to_ask);
        return;
      }
      settle(front.request.get(), decision.kind == DeviceAnswers::Decision::Kind::allow);
      waiting_.pop_front();
    }
  }

  void ask(const std::string& origin, Devices devices) noexcept {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    if (!GTK_IS_WINDOW(window) || gtk_widget_in_destruction(window)) {
      document_changed(committed_uri_);
      return;
    }
    const std::string question = origin + " wants to use your " + describe(devices);
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "Your answer holds for this site until Taverix is closed.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Device access");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    // Announced as the question it asks, where the toolkit names it "Question".
    describe_announced(dialog, ATK_ROLE_ALERT, "Device access", question);
    dialog_ = dialog;

    std::weak_ptr<Requests> self = weak_from_this();
    connect<void(GtkDialog*, gint)>(dialog, "response",
                                    [self, origin, devices](GtkDialog* d, gint response) {
                                      if (auto requests = self.lock())
                                        requests->answered(origin, devices, response);
                                      gtk_widget_destroy(GTK_WIDGET(d));
                                      if (auto requests = self.lock()) requests->next();
                                    });
    connect<void(GtkWidget*)>(dialog, "destroy", [self, dialog](GtkWidget*) {
      if (auto requests = self.lock(); requests && requests->dialog_ == dialog)
        requests->dialog_ = nullptr;
    });
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  }

  void answered(const std::string& origin, Devices devices, gint response) noexcept {
    dialog_ = nullptr;
    if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
      answers_.record(origin, devices, response == GTK_RESPONSE_ACCEPT);
    } else {
      // Closed without an answer: this origin's waiting requests are refused
      // and nothing is kept, so the page may ask again.
      std::erase_if(waiting_, [&](Waiting& w) {
        if (w.origin != origin) return false;
        webkit_permission_request_deny(w.request.get());
        return true;
      });
    }
  }

  WebKitWebView* view_;  // owned by the window, which owns the dialog
  std::string label_;
  const Context& context_;
  const Dispatcher& dispatcher_;
  DeviceAnswers& answers_;
  std::string committed_uri_;
  std::deque<Waiting> waiting_;
  GtkWidget* dialog_ = nullptr;  // owned by GTK's list of toplevels
};

void watch_permission_requests(WindowState& window, const Context& context,
                               const Dispatcher& dispatcher, DeviceAnswers& answers) {
  WebKitWebView* view = window.web_view;
  // Camera, microphone and screen capture exist for pages only with media
  // streams on; the engine leaves them off.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);

  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>> guard(
      webkit_user_script_new(frame_guard_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, guard.get());

  auto requests = std::make_shared<Requests>(window, context, dispatcher, answers);
  connect<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      view, "permission-request", [requests](WebKitWebView*, WebKitPermissionRequest* request) {
        return requests->on_request(request);
      });
  connect<gboolean(WebKitWebView*, WebKitPermissionStateQuery*)>(
      view, "query-permission-state",
      [requests](WebKitWebView*, WebKitPermissionStateQuery* query) {
        return requests->on_query(query);
      });
  // A closed window takes its dialog with it; its requests are refused as
  // the engine lets them go.
  window.document_end.subscribe([requests](const DocumentEnd& end) {
    if (end.why == DocumentEnd::Why::new_document)
      requests->document_changed(end.new_uri);
    else if (end.why == DocumentEnd::Why::web_process_gone)
      requests->document_changed("");
  });
}

}  // namespace

void watch_permission_requests(WindowsRoom& windows, const Context& context,
                               const Dispatcher& dispatcher, DeviceAnswers& answers) {
  windows.on_window_built([&context, &dispatcher, &answers](WindowState& window) {
    watch_permission_requests(window, context, dispatcher, answers);
  });
}

}  // namespace taverix::shell
