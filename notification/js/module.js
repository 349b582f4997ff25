// The notification module's page library: adds __TAVERIX__.notification to
// the bridge global, when there is one.
(function () {
  "use strict";
  var bridge = window.__TAVERIX__;
  if (!bridge) return;
  var invoke = bridge.core && bridge.core.invoke;

  bridge.notification = {
    // A promise of whether notifications may be shown.
    isPermissionGranted: function () {
      if (typeof invoke !== "function") return Promise.reject("the command bridge is unavailable");
      return invoke("plugin:notification|is_permission_granted");
    },
    requestPermission: function () {
      return window.Notification.requestPermission();
    },
    // options: {title, body, ...}, or a title alone.
    sendNotification: function (options) {
      if (typeof options === "string") options = { title: options };
      if (!options) options = {};
      return new window.Notification(options.title, options);
    },
  };
})();
