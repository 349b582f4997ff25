// The core page library: installs the bridge global window.__TAVERIX__,
// through which pages call native commands.
//   __TAVERIX__.core.invoke(command, args) -> promise of the result
// plus thin wrappers over the shell's core modules, one per command, named
// after it in camelCase (plugin:window|inner_size -> __TAVERIX__.window.innerSize).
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

  // Arguments with the optional ones left out when not given.
  function withLabel(args, label) {
    if (label !== undefined) args.label = label;
    return args;
  }

  // listen resolves with a function that stops listening; the handler gets
  // {event, id, payload}. options.target: listen to what is emitted to that
  // label (default: this web view).
  var event = {
    listen: function (name, handler, options) {
      if (typeof handler !== "function") {
        return Promise.reject("event.listen: the handler must be a function");
      }
      var args = { event: name, handler: 0 };
      if (options && options.target !== undefined) args.target = options.target;
      var callback = internals.transformCallback(handler, false);
      args.handler = callback;
      return invoke("plugin:event|listen", args).then(
        function (eventId) {
          var listening = true;
          return function unlisten() {
            if (!listening) return Promise.resolve(null);
            listening = false;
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
    emitTo: function (target, name, payload) {
      return invoke("plugin:event|emit_to", { target: target, event: name, payload: payload });
    },
  };

  // Every window command takes an optional label last (default: this window).
  function windowCommand(name) {
    var id = "plugin:window|" + name;
    return function (label) {
      return invoke(id, withLabel({}, label));
    };
  }
  var windowApi = {
    monitorFromPoint: function (x, y, label) {
      return invoke("plugin:window|monitor_from_point", withLabel({ x: x, y: y }, label));
    },
  };
  [
    ["activityName", "activity_name"],
    ["availableMonitors", "available_monitors"],
    ["currentMonitor", "current_monitor"],
    ["cursorPosition", "cursor_position"],
    ["getAllWindows", "get_all_windows"],
    ["innerPosition", "inner_position"],
    ["innerSize", "inner_size"],
    ["internalToggleMaximize", "internal_toggle_maximize"],
    ["isAlwaysOnTop", "is_always_on_top"],
    ["isClosable", "is_closable"],
    ["isDecorated", "is_decorated"],
    ["isEnabled", "is_enabled"],
    ["isFocused", "is_focused"],
    ["isFullscreen", "is_fullscreen"],
    ["isMaximizable", "is_maximizable"],
    ["isMaximized", "is_maximized"],
    ["isMinimizable", "is_minimizable"],
    ["isMinimized", "is_minimized"],
    ["isResizable", "is_resizable"],
    ["isVisible", "is_visible"],
    ["outerPosition", "outer_position"],
    ["outerSize", "outer_size"],
    ["primaryMonitor", "primary_monitor"],
    ["scaleFactor", "scale_factor"],
    ["sceneIdentifier", "scene_identifier"],
    ["theme", "theme"],
    ["title", "title"],
  ].forEach(function (pair) {
    windowApi[pair[0]] = windowCommand(pair[1]);
  });

  var webview = {
    getAllWebviews: function () {
      return invoke("plugin:webview|get_all_webviews", {});
    },
    webviewPosition: function (label) {
      return invoke("plugin:webview|webview_position", withLabel({}, label));
    },
    webviewSize: function (label) {
      return invoke("plugin:webview|webview_size", withLabel({}, label));
    },
    internalToggleDevtools: function (label) {
      return invoke("plugin:webview|internal_toggle_devtools", withLabel({}, label));
    },
  };

  var slice = Array.prototype.slice;
  var path = {
    basename: function (p, ext) {
      var args = { path: p };
      if (ext !== undefined) args.ext = ext;
      return invoke("plugin:path|basename", args);
    },
    dirname: function (p) {
      return invoke("plugin:path|dirname", { path: p });
    },
    extname: function (p) {
      return invoke("plugin:path|extname", { path: p });
    },
    isAbsolute: function (p) {
      return invoke("plugin:path|is_absolute", { path: p });
    },
    join: function () {
      return invoke("plugin:path|join", { paths: slice.call(arguments) });
    },
    normalize: function (p) {
      return invoke("plugin:path|normalize", { path: p });
    },
    resolve: function () {
      return invoke("plugin:path|resolve", { paths: slice.call(arguments) });
    },
    resolveDirectory: function (directory, p) {
      var args = { directory: directory };
      if (p !== undefined) args.path = p;
      return invoke("plugin:path|resolve_directory", args);
    },
  };

  Object.defineProperty(window, "__TAVERIX__", {
    value: {
      core: { invoke: invoke },
      app: app,
      event: event,
      path: path,
      window: windowApi,
      webview: webview,
      menu: {},
      tray: {},
      image: {},
    },
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
