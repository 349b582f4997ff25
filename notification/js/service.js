// The notification service's page script: the page's Notification, sent
// through the shell's command channel. It asks once per page load whether
// notifications are granted and keeps the answer to itself: by the time the
// answer arrives window.Notification may be another script's constructor,
// and nothing here ever stores into it.
//
// In the app's main window that other constructor is the notification
// bridge's (scripts/notification-bridge.js), which runs last and replaces
// this one. Two there are, and must stay: this is the module's own, for
// every web view the module serves, over the shell's internal channel; the
// bridge is the application's, for its main window, written against the
// public bridge global alone, and what a page reads of it (its permission
// property, requestPermission's replies, its event methods) is its own.
(function () {
  "use strict";
  var internals = window.__TAVERIX_INTERNALS__;
  if (!internals || typeof internals.invoke !== "function") return;
  var invoke = internals.invoke;
  var permission = "default";

  function ignore() {}

  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Notification must be called with new");
    }
    var body = options && options.body !== undefined && options.body !== null ? String(options.body) : "";
    this.title = title === undefined || title === null ? "" : String(title);
    this.body = body;
    invoke("plugin:notification|notify", { options: { title: this.title, body: body } }).then(
      undefined,
      ignore
    );
  }

  Object.defineProperty(Notification, "permission", {
    configurable: true,
    enumerable: true,
    get: function () {
      return permission;
    },
  });

  Notification.maxActions = 0;

  Notification.requestPermission = function (callback) {
    var answer = invoke("plugin:notification|request_permission").then(function (reply) {
      permission = reply === "granted" || reply === "denied" ? reply : "default";
      return permission;
    });
    if (typeof callback === "function") answer.then(callback, ignore);
    return answer;
  };

  Notification.prototype.close = function () {};

  Object.defineProperty(window, "Notification", {
    configurable: true,
    writable: true,
    value: Notification,
  });

  invoke("plugin:notification|is_permission_granted").then(function (granted) {
    permission = granted === true ? "granted" : "default";
  }, ignore);
})();
