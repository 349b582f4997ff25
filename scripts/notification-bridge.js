// Notification bridge.
//
// The window's web view has no Web Notifications of its own, so this script
// gives the page a `Notification` that turns each construction into one
// native desktop notification through the app's command bridge. It runs at
// document start in the main frame, after the shell's own scripts. Outside
// the app (no bridge global within the waiting budget) it changes nothing.
//
// The web app plays its own sound, so the notifications ask for none.
//
// The notification module brings a Notification of its own
// (notification/js/service.js), which this one replaces in the main frame.
// The two stay apart: that one is the module's, over the shell's internal
// channel, for any web view the module serves; this one is the
// application's, and needs nothing but the public bridge global.
(function () {
  "use strict";

  var POLL_MS = 50; // between two readiness checks
  var MAX_MS = 8000; // waiting budget; past it we give up
  var waited = 0;
  var notif = null; // the bridge's notification module, if any
  var invoke; // the bridge's core.invoke, called as a plain function
  var state = "default"; // what the page reads from Notification.permission

  // The bridge is usable once it has a notification module or a way to send
  // commands.
  function isReady(bridge) {
    return !!bridge && (!!bridge.notification || (!!bridge.core && !!bridge.core.invoke));
  }

  function isGranted() {
    if (notif && notif.isPermissionGranted) return notif.isPermissionGranted();
    if (invoke) return invoke("plugin:notification|is_permission_granted");
    return Promise.resolve(true);
  }

  function requestPerm() {
    if (invoke) return invoke("plugin:notification|request_permission");
    return Promise.resolve("granted");
  }

  // One notify command per call. Nobody awaits it, so neither its reply nor
  // its failure is looked at; a synchronous throw must not break the page.
  function send(title, body) {
    var options = {
      title: title === null || title === undefined ? "" : String(title),
      body: body ? body : "",
    };
    if (!invoke) return;
    try {
      invoke("plugin:notification|notify", { options: options });
    } catch (e) {
      // ignored on purpose
    }
  }

  // Ask once per page load; the page reads "default" until the reply is in.
  function refresh() {
    isGranted()
      .then(function (granted) {
        if (granted) {
          state = "granted";
          return;
        }
        state = "default";
        return requestPerm().then(function (reply) {
          state = reply;
        });
      })
      .catch(function () {
        // keep the last state
      });
  }

  function setUp(bridge) {
    notif = bridge.notification || null;
    if (bridge.core) invoke = bridge.core.invoke;
    state = "default";

    refresh();

    function ShellNotification(title, options) {
      if (!options) options = {};
      var body = options.body;
      send(title, body);
      // Without `new`, `this` is undefined here and the stores throw.
      this.title = title;
      this.body = body ? body : "";
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
    }

    Object.defineProperty(ShellNotification, "permission", {
      configurable: true,
      enumerable: false,
      get: function () {
        return state;
      },
    });

    ShellNotification.maxActions = 0;

    ShellNotification.requestPermission = function (callback) {
      var p = requestPerm().then(function (reply) {
        state = reply === "granted" || reply === "denied" || reply === "default" ? reply : "granted";
        return state;
      });
      if (typeof callback === "function") p.then(callback);
      return p;
    };

    // No events ever reach the page.
    ShellNotification.prototype.close = function () {};
    ShellNotification.prototype.addEventListener = function () {};
    ShellNotification.prototype.removeEventListener = function () {};
    ShellNotification.prototype.dispatchEvent = function () {
      return false;
    };

    try {
      Object.defineProperty(window, "Notification", {
        configurable: true,
        writable: true,
        value: ShellNotification,
      });
    } catch (e) {
      window.Notification = ShellNotification;
    }
  }

  // Checks at 0, 50, ... 8000 ms: 161 in all, at most one timer pending.
  function whenReady() {
    var bridge = window.__TAVERIX__;
    if (isReady(bridge)) {
      setUp(bridge);
      return;
    }
    waited += POLL_MS;
    if (waited > MAX_MS) return;
    setTimeout(whenReady, POLL_MS);
  }

  whenReady();
})();
