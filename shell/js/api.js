// The core page library: installs the bridge global window.__TAVERIX__,
// through which pages call native commands.
//   __TAVERIX__.core.invoke(command, args) -> promise of the result
// plus thin wrappers over the shell's core modules.
(function () {
  "use strict";
  var internals = window.__TAVERIX_INTERNALS__;
  if (!internals || typeof internals.invoke !== "function") return;
  var invoke = internals.invoke;

  // The module's command, as a function of optional arguments.
  function command(module, name) {
    var id = "plugin:" + module + "|" + name;
    return function (args) {
      return invoke(id, args);
    };
  }

  var app = {
    getName: command("app", "name"),
    getVersion: command("app", "version"),
    getIdentifier: command("app", "identifier"),
    getShellVersion: command("app", "shell_version"),
    getBundleType: command("app", "bundle_type"),
    supportsMultipleWindows: command("app", "supports_multiple_windows"),
  };

  // listen resolves with a function that stops listening.
  var event = {
    listen: function (name, handler) {
      if (typeof handler !== "function") {
        return Promise.reject("event.listen: the handler must be a function");
      }
      var callback = internals.transformCallback(handler, false);
      return invoke("plugin:event|listen", { event: name, handler: callback }).then(
        function (eventId) {
          return function unlisten() {
            internals.unregisterCallback(callback);
            return invoke("plugin:event|unlisten", { event: name, eventId: eventId });
          };
        },
        function (error) {
          internals.unregisterCallback(callback);
          throw error;
        }
      );
    },
    emit: function (name, payload) {
      return invoke("plugin:event|emit", { event: name, payload: payload });
    },
  };

  Object.defineProperty(window, "__TAVERIX__", {
    value: {
      core: { invoke: invoke },
      app: app,
      event: event,
      path: {},
      window: {},
      webview: {},
      menu: {},
      tray: {},
      image: {},
    },
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
