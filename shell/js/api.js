// The core page library: installs the bridge global window.__TAVERIX__,
// through which pages call native commands.
//   __TAVERIX__.core.invoke(command, args) -> promise of the result
// plus thin wrappers over the shell's core modules, one per command, named
// after it in camelCase (plugin:window|inner_size -> __TAVERIX__.window.innerSize).
//
// The image, menu, tray and resources wrappers also take and give what a page
// works with: bytes as Uint8Array (base64 on the wire), and images, menus,
// menu items and tray icons as small objects that hold their resource id
// (`rid`) and call the same commands through methods. Wherever a command
// wants a rid, such an object (or any {rid}) does as well.
(function () {
  "use strict";
  var internals = window.__TAVERIX_INTERNALS__;
  if (!internals || typeof internals.invoke !== "function") return;
  var invoke = internals.invoke;

  // Every command the access grant opens, module -> names: access/commands.txt,
  // filled in where the app builds this script in (and where a test loads it).
  var granted = __TAVERIX_GRANTED_COMMANDS__;

  // inner_size -> innerSize
  function camelCase(name) {
    return name.replace(/_([a-z])/g, function (_, letter) {
      return letter.toUpperCase();
    });
  }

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
  // The rest take nothing but the label, and are named after their command.
  granted.window.forEach(function (name) {
    if (name !== "monitor_from_point") windowApi[camelCase(name)] = windowCommand(name);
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

  // ------------------------------------------------------------ binary data

  // Taken now, like the channel's parts, so that a page replacing them later
  // changes nothing here.
  var Bytes = Uint8Array;
  var isView = ArrayBuffer.isView;
  var tagOf = Object.prototype.toString;
  var fromCharCode = String.fromCharCode;
  var applyFn = Reflect.apply;
  var create = Object.create;
  var freeze = Object.freeze;
  var keysOf = Object.keys;
  var isArray = Array.isArray;
  var isPrototypeOf = Object.prototype.isPrototypeOf;
  var PromiseCtor = Promise;
  var toText = String;

  var ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  var ENCODE = new Bytes(64);
  var DECODE = new Bytes(256);
  for (var c = 0; c < 256; c++) DECODE[c] = 255;
  for (c = 0; c < 64; c++) {
    ENCODE[c] = ALPHABET.charCodeAt(c);
    DECODE[ALPHABET.charCodeAt(c)] = c;
  }
  var PAD = 61; // "="

  // Text from character codes, a slice at a time (a call takes only so many
  // arguments).
  function textOf(codes) {
    var out = "";
    for (var at = 0; at < codes.length; at += 0x8000) {
      out += applyFn(fromCharCode, null, codes.subarray(at, at + 0x8000));
    }
    return out;
  }

  // Bytes to send: a Uint8Array or any other typed array or DataView (its
  // bytes), or an ArrayBuffer, becomes base64 text (standard alphabet,
  // padded). Anything else, base64 text included, goes as it is, for the app
  // to check.
  function toBase64(data) {
    var bytes;
    if (isView(data)) bytes = new Bytes(data.buffer, data.byteOffset, data.byteLength);
    else if (applyFn(tagOf, data, []) === "[object ArrayBuffer]") bytes = new Bytes(data);
    else return data;
    var n = bytes.length;
    var out = new Bytes(((n + 2) / 3 | 0) * 4);
    var o = 0;
    for (var b = 0; b < n; b += 3) {
      var rest = n - b;
      var triple = (bytes[b] << 16) | (rest > 1 ? bytes[b + 1] << 8 : 0) | (rest > 2 ? bytes[b + 2] : 0);
      out[o++] = ENCODE[triple >> 18];
      out[o++] = ENCODE[(triple >> 12) & 63];
      out[o++] = rest > 1 ? ENCODE[(triple >> 6) & 63] : PAD;
      out[o++] = rest > 2 ? ENCODE[triple & 63] : PAD;
    }
    return textOf(out);
  }

  // The app's base64 text as a Uint8Array; any other reply as it is. Text
  // that is not base64 rejects the call (thrown inside the reply's promise).
  function fromBase64(text) {
    if (typeof text !== "string") return text;
    var end = text.length;
    if (end % 4 !== 0) throw "the reply is not base64: its length (" + end + ") is not a multiple of 4";
    var padding = 0;
    if (end > 0 && text.charCodeAt(end - 1) === PAD) padding = text.charCodeAt(end - 2) === PAD ? 2 : 1;
    var out = new Bytes((end / 4) * 3 - padding);
    var o = 0;
    for (var t = 0; t < end; t += 4) {
      var quad = 0;
      for (var k = 0; k < 4; k++) {
        var at = t + k;
        var code = at < end - padding ? text.charCodeAt(at) : 65; // padding reads as "A"
        var value = code < 256 ? DECODE[code] : 255;
        if (value === 255) throw "the reply is not base64: a bad character at offset " + at;
        quad = (quad << 6) | value;
      }
      out[o++] = quad >> 16;
      if (o < out.length) out[o++] = (quad >> 8) & 255;
      if (o < out.length) out[o++] = quad & 255;
    }
    return out;
  }

  // ------------------------------------------------------- wrappers, rids

  function describeError(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    return toText(error);
  }

  // A wrapper of command `id`: build(...parameters) gives its arguments, and
  // result(reply, args), when given, what the page gets for the reply. A
  // page value that cannot be read (a getter that throws) rejects the call,
  // as arguments that cannot be sent do; nothing throws.
  function wrapper(id, build, result) {
    return function () {
      var args;
      try {
        args = applyFn(build, null, arguments);
      } catch (error) {
        return PromiseCtor.reject("arguments of " + id + " cannot be sent: " + describeError(error));
      }
      var reply = invoke(id, args);
      if (!result) return reply;
      return reply.then(function (value) {
        return result(value, args);
      });
    };
  }

  // The rid of an object that holds one (an Image, Menu, MenuItem, Submenu,
  // TrayIcon, or any {rid}); any other value as it is.
  function ridOf(value) {
    return value !== null && typeof value === "object" && "rid" in value ? value.rid : value;
  }

  function ridOnly(rid) {
    return { rid: ridOf(rid) };
  }

  // Arguments {rid, <key>: value}, the value through `convert` when given.
  function ridAnd(key, convert) {
    return function (rid, value) {
      var args = { rid: ridOf(rid) };
      args[key] = convert ? convert(value) : value;
      return args;
    };
  }

  function withOptional(args, key, value) {
    if (value !== undefined) args[key] = value;
    return args;
  }

  // An options parameter: none at all is {}; what is not an object cannot
  // be the arguments of a command, and is refused here by name.
  function optionsObject(value) {
    if (value === undefined || value === null) return {};
    if (typeof value !== "object" || isArray(value)) {
      throw "options must be an object, got " + (isArray(value) ? "an array" : typeof value);
    }
    return value;
  }

  // Own keys of an object, each value through convert(key, value).
  function optionsArgs(value, convert) {
    var out = {};
    var keys = keysOf(value);
    for (var k = 0; k < keys.length; k++) out[keys[k]] = convert(keys[k], value[keys[k]]);
    return out;
  }

  // The objects the wrappers resolve with: frozen, holding the rid (and the
  // id and kind the app gave), their methods on a shared prototype.
  function make(proto, fields) {
    var made = create(proto);
    var keys = keysOf(fields);
    for (var k = 0; k < keys.length; k++) made[keys[k]] = fields[keys[k]];
    return freeze(made);
  }

  // A copy for the bridge global: the page may change the copy, while the
  // objects' methods keep calling the wrappers here.
  function exposed(namespace) {
    var out = {};
    var keys = keysOf(namespace);
    for (var k = 0; k < keys.length; k++) out[keys[k]] = namespace[keys[k]];
    return out;
  }

  // A helper that listens to one of the shell's events and hands the handler
  // its payload; resolves with the function that stops listening.
  var listen = event.listen;
  function onEvent(helper, name) {
    return function (handler) {
      if (typeof handler !== "function") return PromiseCtor.reject(helper + ": the handler must be a function");
      return listen(name, function (e) {
        handler(e.payload);
      });
    };
  }

  // Methods on `proto`, each the wrapper of the same name in `namespace`
  // called on this object: item.setText(t) is menu.setText(item, t).
  function methods(proto, namespace, names) {
    names.forEach(function (name) {
      var wrapped = namespace[name];
      proto[name] = function () {
        var args = [this];
        for (var k = 0; k < arguments.length; k++) args.push(arguments[k]);
        return applyFn(wrapped, null, args);
      };
    });
  }

  // ------------------------------------------------------------- resources

  var resources = {
    close: wrapper("plugin:resources|close", ridOnly),
  };

  function closeMethod() {
    return resources.close(this);
  }

  // ----------------------------------------------------------------- image

  var ImageProto = {
    rgba: function () {
      return image.rgba(this);
    },
    size: function () {
      return image.size(this);
    },
    close: closeMethod,
  };

  // A new image's rid as an Image.
  function asImage(rid) {
    return typeof rid === "number" ? make(ImageProto, { rid: rid }) : rid;
  }

  var image = {
    new: wrapper(
      "plugin:image|new",
      function (rgba, width, height) {
        return { rgba: toBase64(rgba), width: width, height: height };
      },
      asImage
    ),
    fromBytes: wrapper(
      "plugin:image|from_bytes",
      function (bytes) {
        return { bytes: toBase64(bytes) };
      },
      asImage
    ),
    fromPath: wrapper(
      "plugin:image|from_path",
      function (p) {
        return { path: p };
      },
      asImage
    ),
    rgba: wrapper("plugin:image|rgba", ridOnly, fromBase64),
    size: wrapper("plugin:image|size", ridOnly),
  };

  // ------------------------------------------------------------------ menu

  // Menu entries: Menu (a whole menu), MenuItem (an item, check item or
  // separator) and Submenu (an item that holds items: MenuItem's methods and
  // a menu's).
  var EntryProto = { close: closeMethod };
  var MenuProto = create(EntryProto);
  var ItemProto = create(EntryProto);
  var SubmenuProto = create(ItemProto);

  // An entry the app told of ({rid, id} or {rid, id, kind}) as an object of
  // its kind; `kind` stands in when the reply has none (null: not known).
  function asEntry(summary, kind) {
    if (summary === null || typeof summary !== "object" || typeof summary.rid !== "number") return summary;
    var k = summary.kind !== undefined ? summary.kind : kind;
    var proto = k === "menu" ? MenuProto : k === "submenu" ? SubmenuProto : ItemProto;
    return make(proto, { rid: summary.rid, id: summary.id, kind: k });
  }
  function asUnknownEntry(summary) {
    return asEntry(summary, null);
  }
  function asMenu(summary) {
    return asEntry(summary, "menu");
  }

  // Descriptions nest at most this deep before the rest is sent unconverted
  // (the app allows far less; a cycle then fails to be sent, with a reason).
  var MAX_DEPTH = 64;

  // A menu or item description as sent: an entry object becomes {rid}, an
  // icon its rid, `items` likewise; other keys stay as given.
  function description(value, depth) {
    if (value === null || typeof value !== "object" || isArray(value) || depth > MAX_DEPTH) return value;
    if (applyFn(isPrototypeOf, EntryProto, [value])) return { rid: value.rid };
    return optionsArgs(value, function (key, field) {
      if (key === "icon") return ridOf(field);
      if (key === "items") return itemList(field, depth + 1);
      return field;
    });
  }

  // `items`: a list of descriptions and entries, or one on its own.
  function itemList(items, depth) {
    if (!isArray(items) || depth > MAX_DEPTH) return description(items, depth);
    var out = [];
    for (var k = 0; k < items.length; k++) out.push(description(items[k], depth));
    return out;
  }

  function itemsArgs(rid, items) {
    return { rid: ridOf(rid), items: itemList(items, 1) };
  }

  var menu = {
    new: wrapper(
      "plugin:menu|new",
      function (opts) {
        return description(optionsObject(opts), 0);
      },
      function (reply, args) {
        var kind = args !== null && typeof args === "object" ? args.kind : undefined;
        return asEntry(reply, typeof kind === "string" ? kind : "menu");
      }
    ),
    createDefault: wrapper(
      "plugin:menu|create_default",
      function () {
        return {};
      },
      asMenu
    ),
    append: wrapper("plugin:menu|append", itemsArgs),
    prepend: wrapper("plugin:menu|prepend", itemsArgs),
    insert: wrapper("plugin:menu|insert", function (rid, items, position) {
      return { rid: ridOf(rid), items: itemList(items, 1), position: position };
    }),
    remove: wrapper("plugin:menu|remove", ridAnd("item", ridOf)),
    removeAt: wrapper("plugin:menu|remove_at", ridAnd("position"), asUnknownEntry),
    items: wrapper("plugin:menu|items", ridOnly, function (list) {
      if (!isArray(list)) return list;
      var out = [];
      for (var k = 0; k < list.length; k++) out.push(asUnknownEntry(list[k]));
      return out;
    }),
    get: wrapper("plugin:menu|get", ridAnd("id"), asUnknownEntry),
    text: wrapper("plugin:menu|text", ridOnly),
    setText: wrapper("plugin:menu|set_text", ridAnd("text")),
    isEnabled: wrapper("plugin:menu|is_enabled", ridOnly),
    setEnabled: wrapper("plugin:menu|set_enabled", ridAnd("enabled")),
    isChecked: wrapper("plugin:menu|is_checked", ridOnly),
    setChecked: wrapper("plugin:menu|set_checked", ridAnd("checked")),
    setAccelerator: wrapper("plugin:menu|set_accelerator", ridAnd("accelerator")),
    setIcon: wrapper("plugin:menu|set_icon", ridAnd("icon", ridOf)),
    popup: wrapper("plugin:menu|popup", function (rid, at, label) {
      return withOptional(withOptional({ rid: ridOf(rid) }, "at", at), "label", label);
    }),
    setAsAppMenu: wrapper("plugin:menu|set_as_app_menu", ridOnly, asMenu),
    setAsWindowMenu: wrapper(
      "plugin:menu|set_as_window_menu",
      function (rid, label) {
        return withOptional({ rid: ridOf(rid) }, "label", label);
      },
      asMenu
    ),
    setAsHelpMenuForNsapp: wrapper("plugin:menu|set_as_help_menu_for_nsapp", ridOnly),
    setAsWindowsMenuForNsapp: wrapper("plugin:menu|set_as_windows_menu_for_nsapp", ridOnly),
    // The user chose an item: handler(itemId).
    onAction: onEvent("menu.onAction", "menu"),
  };

  var CONTAINER = ["append", "prepend", "insert", "remove", "removeAt", "items", "get", "popup"];
  var ITEM = ["text", "setText", "isEnabled", "setEnabled", "isChecked", "setChecked", "setAccelerator", "setIcon"];
  methods(MenuProto, menu, CONTAINER.concat(["setAsAppMenu", "setAsWindowMenu"]));
  methods(ItemProto, menu, ITEM);
  methods(SubmenuProto, menu, CONTAINER.concat(["setAsHelpMenuForNsapp", "setAsWindowsMenuForNsapp"]));

  // ------------------------------------------------------------------ tray

  var TrayProto = { close: closeMethod };

  // Tray options as sent: an icon and a menu as rids.
  function trayOptions(key, value) {
    return key === "icon" || key === "menu" ? ridOf(value) : value;
  }

  var tray = {
    new: wrapper(
      "plugin:tray|new",
      function (opts) {
        return optionsArgs(optionsObject(opts), trayOptions);
      },
      function (reply) {
        if (reply === null || typeof reply !== "object" || typeof reply.rid !== "number") return reply;
        return make(TrayProto, { rid: reply.rid, id: reply.id });
      }
    ),
    getById: wrapper(
      "plugin:tray|get_by_id",
      function (id) {
        return { id: id };
      },
      function (rid, args) {
        return typeof rid === "number" ? make(TrayProto, { rid: rid, id: args.id }) : rid;
      }
    ),
    removeById: wrapper("plugin:tray|remove_by_id", function (id) {
      return { id: id };
    }),
    setIcon: wrapper("plugin:tray|set_icon", ridAnd("icon", ridOf)),
    setIconWithAsTemplate: wrapper("plugin:tray|set_icon_with_as_template", function (rid, icon, asTemplate) {
      return { rid: ridOf(rid), icon: ridOf(icon), asTemplate: asTemplate };
    }),
    setIconAsTemplate: wrapper("plugin:tray|set_icon_as_template", ridAnd("asTemplate")),
    setMenu: wrapper("plugin:tray|set_menu", ridAnd("menu", ridOf)),
    setShowMenuOnLeftClick: wrapper("plugin:tray|set_show_menu_on_left_click", ridAnd("enabled")),
    setTitle: wrapper("plugin:tray|set_title", ridAnd("title")),
    setTooltip: wrapper("plugin:tray|set_tooltip", ridAnd("tooltip")),
    setVisible: wrapper("plugin:tray|set_visible", ridAnd("visible")),
    setTempDirPath: wrapper("plugin:tray|set_temp_dir_path", ridAnd("path")),
    // A click on one of the page's icons: handler({id, kind, button, position}).
    onEvent: onEvent("tray.onEvent", "tray"),
  };
  methods(TrayProto, tray, [
    "setIcon",
    "setIconWithAsTemplate",
    "setIconAsTemplate",
    "setMenu",
    "setShowMenuOnLeftClick",
    "setTitle",
    "setTooltip",
    "setVisible",
    "setTempDirPath",
  ]);

  freeze(ImageProto);
  freeze(EntryProto);
  freeze(MenuProto);
  freeze(ItemProto);
  freeze(SubmenuProto);
  freeze(TrayProto);

  Object.defineProperty(window, "__TAVERIX__", {
    value: {
      core: { invoke: invoke },
      app: app,
      event: event,
      path: path,
      window: windowApi,
      webview: webview,
      menu: exposed(menu),
      tray: exposed(tray),
      image: exposed(image),
      resources: exposed(resources),
    },
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
