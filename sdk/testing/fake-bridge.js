"use strict";
// A test double of the Taverix desktop bridge global, for a page's own tests
// under node (or any test runner that gives it a `window`-like object).
//
//   const { installFakeBridge } = require("@taverix/desktop-sdk/testing");
//   const fake = installFakeBridge(window);          // or any object
//   await window.__TAVERIX__.window.title();         // "Taverix"
//   fake.calls;                                      // [{ command, args }]
//   fake.emit("orders/changed", { count: 2 });       // to the page's listeners
//   fake.setPermission("denied");                    // notification permission
//
// The page sees the app's own page library: the double runs the app's page
// scripts (the callback registry, the page library, the notification
// module and the Notification bridge) on the target, over a fake transport
// in place of the app. That transport answers the commands as the app does,
// with the same shapes and the same refusal texts: the access grant's
// ("Command <id> not allowed by ACL" for a page of another origin or a
// command the grant lacks), the commands the app does not implement
// ("Command <name> not found"), the "invalid args" texts of the app, event,
// window, webview, path, notification and resources modules, and resource
// ids for the image, menu and tray modules. What it cannot know (a real
// window's geometry, the file system) it answers from `options`.
// tests/e2e/double.test.mjs runs one table of calls against the double and
// the real app and compares the answers.

const fs = require("node:fs");
const path = require("node:path");

// The app's page scripts, in the order the app runs them. In the package
// they are in ./page (copied there when it is packed); in the app's source
// they are read where they live.
const PAGE_SCRIPTS = [
  { file: "shell/js/namespace.js" },
  { file: "shell/js/core.js" },
  { file: "notification/js/service.js", wrap: true },
  { file: "shell/js/api.js" },
  { file: "notification/js/module.js" },
  { file: "scripts/notification-bridge.js" },
];

function pageScript(file) {
  const packed = path.join(__dirname, "page", path.basename(file));
  if (fs.existsSync(packed)) return fs.readFileSync(packed, "utf8");
  return fs.readFileSync(path.join(__dirname, "..", "..", file), "utf8");
}

// The access grant: every command a page of the service may call, by
// module, and which of them the app answers (the rest are "not found").
const GRANTED = {
  app: ["bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
    "supports_multiple_windows", "version"],
  event: ["emit", "emit_to", "listen", "unlisten"],
  image: ["from_bytes", "from_path", "new", "rgba", "size"],
  menu: ["append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text"],
  notification: ["batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission", "show"],
  path: ["basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"],
  resources: ["close"],
  tray: ["get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"],
  webview: ["get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"],
  window: ["activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"],
};
const NOT_IMPLEMENTED = new Set(["notification|batch", "notification|cancel", "notification|check_permissions",
  "notification|create_channel", "notification|delete_channel", "notification|get_active",
  "notification|get_pending", "notification|list_channels", "notification|permission_state",
  "notification|register_action_types", "notification|register_listener", "notification|remove_active",
  "notification|show"]);

const BODY_LIMIT = 1048576;
const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

// A refusal: what the page's promise rejects with.
class Refusal {
  constructor(text) {
    this.text = text;
  }
}

function jsonType(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value; // boolean, number, string, object
}

// How the notification module names a value it refuses
// (notification/options.cpp).
function described(value) {
  switch (jsonType(value)) {
    case "null": return "null";
    case "boolean": return `a boolean (${value})`;
    case "number": return `a number (${JSON.stringify(value)})`;
    case "string": return "a string";
    case "array": return "an array";
    default: return "an object";
  }
}

// The app's argument reader (shell/modules/args.hpp): `null` counts as
// absent, but for `given`, where it is a value of the wrong type.
function argsOf(name, args) {
  const invalid = (key, reason) => new Refusal(`invalid args \`${key}\` for command \`${name}\`: ${reason}`);
  const checks = {
    string: (v) => (typeof v === "string" ? null : `expected a string, got ${jsonType(v)}`),
    boolean: (v) => (typeof v === "boolean" ? null : `expected a boolean, got ${jsonType(v)}`),
    number: (v) => (typeof v === "number" ? null : `expected a number, got ${jsonType(v)}`),
    integer: (v) => {
      if (typeof v !== "number" || !Number.isInteger(v)) return `expected an integer, got ${jsonType(v)}`;
      if (!Number.isSafeInteger(v) && Math.abs(v) > 2 ** 63) return "integer out of range";
      return null;
    },
    strings: (v) => {
      if (!Array.isArray(v)) return `expected an array of strings, got ${jsonType(v)}`;
      const at = v.findIndex((s) => typeof s !== "string");
      return at < 0 ? null : `expected an array of strings, got ${jsonType(v[at])} at index ${at}`;
    },
    any: () => null,
  };
  const read = (key, type, value) => {
    const wrong = checks[type](value);
    if (wrong) throw invalid(key, wrong);
    return value;
  };
  const has = (key) => Object.prototype.hasOwnProperty.call(args, key);
  return {
    invalid,
    required(key, type) {
      if (!has(key) || args[key] === null) throw invalid(key, "missing required key");
      return read(key, type, args[key]);
    },
    given(key, type) {
      if (!has(key)) throw invalid(key, "missing required key");
      return read(key, type, args[key]);
    },
    optional(key, type) {
      if (!has(key) || args[key] === null) return undefined;
      return read(key, type, args[key]);
    },
  };
}

const DEFAULTS = {
  name: "Taverix",
  version: "0.1.0",
  identifier: "com.taverix.desktop",
  shellVersion: "2.0.0",
  origin: "https://taverix.com",
  mainDomain: "taverix.com",
  permission: "granted",
  home: "/home/user",
  window: {
    title: "Taverix",
    innerSize: { width: 1240, height: 840 },
    outerSize: { width: 1240, height: 868 },
    innerPosition: { x: 340, y: 146 },
    outerPosition: { x: 340, y: 118 },
    webviewPosition: { x: 0, y: 28 },
    scaleFactor: 1,
    focused: true,
    theme: "light",
    cursorPosition: { x: 960, y: 540 },
  },
  monitors: [
    {
      name: null,
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1080 },
      workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
      scaleFactor: 1,
    },
  ],
};

// Whether the grant admits the page's origin: the service origin, a
// subdomain of the main domain (HTTPS), or the app's own content.
function admitted(origin, mainDomain) {
  if (origin === "taverix://localhost") return true;
  let url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.port !== "") return false;
  return url.hostname === mainDomain || url.hostname.endsWith(`.${mainDomain}`);
}

function merge(base, over) {
  const out = { ...base };
  for (const [key, value] of Object.entries(over || {})) {
    out[key] = value && typeof value === "object" && !Array.isArray(value) && base[key] && typeof base[key] === "object"
      ? merge(base[key], value)
      : value;
  }
  return out;
}

/**
 * Installs the double's `__TAVERIX__` (and the app's `Notification`) on
 * `target` (default: globalThis.window, else globalThis) and returns its
 * controls. Options: name, version, identifier, shellVersion; origin (the
 * page's, default the service's) and mainDomain; permission ("granted",
 * "denied" or "default"); home; window (title, innerSize, outerSize,
 * innerPosition, outerPosition, webviewPosition, scaleFactor, focused,
 * theme, cursorPosition); monitors; answers ({command: value or
 * function(args)}, in place of the double's own).
 */
function installFakeBridge(target, options = {}) {
  const win = target || globalThis.window || globalThis;
  if (Object.prototype.hasOwnProperty.call(win, "__TAVERIX__") || Object.prototype.hasOwnProperty.call(win, "__TAVERIX_INTERNALS__")) {
    // The app's bridge cannot be replaced or removed once there, nor can this one.
    throw new Error("installFakeBridge: this object already has a bridge; use a fresh one for each page");
  }
  if (options.permission !== undefined && !["granted", "denied", "default"].includes(options.permission)) {
    throw new TypeError(`installFakeBridge: not a permission state: ${options.permission}`);
  }
  const o = merge(DEFAULTS, options);
  const calls = [];
  const notifications = [];
  const listeners = new Map(); // eventId -> {event, handler, target}
  const resources = new Map(); // rid -> {kind, ...}
  let nextEventId = 1;
  let nextRid = 1;
  let permission = o.permission;
  const label = "main";

  for (const name of ["setTimeout", "clearTimeout"]) {
    if (typeof win[name] !== "function") {
      Object.defineProperty(win, name, { value: globalThis[name].bind(globalThis), configurable: true, writable: true });
    }
  }

  const deliver = (event, payload, to) => {
    const list = [];
    for (const [id, l] of listeners) {
      if (l.event === event && (to === undefined || l.target === to)) {
        list.push([l.handler, { event, id, payload: payload === undefined ? null : payload }]);
      }
    }
    // The app sends events as tasks of their own, after the call that caused them.
    win.setTimeout(() => win.__TAVERIX_INTERNALS__.runCallbacks(list), 0);
  };

  const makeResource = (kind, fields) => {
    const rid = nextRid++;
    resources.set(rid, { kind, ...fields });
    return rid;
  };
  const resource = (a, key, kinds, { optional = false } = {}) => {
    const rid = optional ? a.optional(key, "integer") : a.required(key, "integer");
    if (rid === undefined) return undefined;
    const r = resources.get(rid);
    if (!r || !kinds.includes(r.kind)) throw new Refusal(`resource id ${rid} is invalid`);
    return r;
  };
  const targetWindow = (a, noun = "window") => {
    const wanted = a.optional("label", "string");
    if (wanted !== undefined && wanted !== label) throw new Refusal(`${noun} \`${wanted}\` not found`);
  };
  const w = o.window;
  const onWindow = (value) => (call) => {
    targetWindow(call);
    return typeof value === "function" ? value() : value;
  };

  // The app side: module -> command -> handler(a, args).
  const handlers = {
    app: {
      name: () => o.name,
      version: () => o.version,
      identifier: () => o.identifier,
      shell_version: () => o.shellVersion,
      bundle_type: () => null,
      supports_multiple_windows: () => true,
      register_listener: (a) => (a.given("event", "string"), a.given("handler", "integer"), null),
      remove_listener: (a) => (a.given("event", "string"), a.given("handler", "integer"), null),
    },
    event: {
      listen: (a) => {
        const event = a.required("event", "string");
        if (!EVENT_NAME.test(event)) {
          throw a.invalid("event", "event names may hold only letters, digits, `-`, `/`, `:` and `_`, and at least one");
        }
        const handler = a.required("handler", "integer");
        const to = a.optional("target", "string") ?? label;
        const id = nextEventId++;
        listeners.set(id, { event, handler, target: to });
        return id;
      },
      unlisten: (a) => {
        a.required("event", "string");
        listeners.delete(a.required("eventId", "integer"));
        return null;
      },
      emit: (a, args) => {
        const event = a.required("event", "string");
        if (!EVENT_NAME.test(event)) {
          throw a.invalid("event", "event names may hold only letters, digits, `-`, `/`, `:` and `_`, and at least one");
        }
        deliver(event, args.payload);
        return null;
      },
      emit_to: (a, args) => {
        const to = a.required("target", "string");
        const event = a.required("event", "string");
        if (!EVENT_NAME.test(event)) {
          throw a.invalid("event", "event names may hold only letters, digits, `-`, `/`, `:` and `_`, and at least one");
        }
        deliver(event, args.payload, to);
        return null;
      },
    },
    window: {
      title: onWindow(() => w.title),
      inner_size: onWindow(() => w.innerSize),
      outer_size: onWindow(() => w.outerSize),
      inner_position: onWindow(() => w.innerPosition),
      outer_position: onWindow(() => w.outerPosition),
      scale_factor: onWindow(() => w.scaleFactor),
      is_maximized: onWindow(false),
      is_minimized: onWindow(false),
      is_fullscreen: onWindow(false),
      is_focused: onWindow(() => w.focused),
      is_visible: onWindow(true),
      is_decorated: onWindow(true),
      is_resizable: onWindow(true),
      is_enabled: onWindow(true),
      is_always_on_top: onWindow(false),
      is_closable: onWindow(true),
      is_minimizable: onWindow(true),
      is_maximizable: onWindow(true),
      theme: onWindow(() => w.theme),
      get_all_windows: () => [label],
      available_monitors: onWindow(() => o.monitors),
      current_monitor: onWindow(() => o.monitors[0] ?? null),
      primary_monitor: onWindow(() => o.monitors[0] ?? null),
      monitor_from_point: (a) => {
        const x = a.required("x", "number");
        const y = a.required("y", "number");
        targetWindow(a);
        return o.monitors.find((m) => x >= m.position.x && y >= m.position.y &&
          x < m.position.x + m.size.width && y < m.position.y + m.size.height) ?? null;
      },
      cursor_position: onWindow(() => w.cursorPosition),
      internal_toggle_maximize: onWindow(null),
      activity_name: () => { throw new Refusal("activity_name is not supported on this platform"); },
      scene_identifier: () => { throw new Refusal("scene_identifier is not supported on this platform"); },
    },
    webview: {
      get_all_webviews: () => [{ label, windowLabel: label }],
      webview_position: (a) => (targetWindow(a, "webview"), w.webviewPosition),
      webview_size: (a) => (targetWindow(a, "webview"), w.innerSize),
      internal_toggle_devtools: () => null,
    },
    path: {
      basename: (a) => {
        const p = a.required("path", "string");
        const ext = a.optional("ext", "string");
        const base = path.posix.basename(p);
        return ext !== undefined && base.endsWith(ext) && base !== ext ? base.slice(0, -ext.length) : base;
      },
      dirname: (a) => path.posix.dirname(a.required("path", "string")),
      extname: (a) => path.posix.extname(a.required("path", "string")),
      is_absolute: (a) => path.posix.isAbsolute(a.required("path", "string")),
      join: (a) => path.posix.join(...a.required("paths", "strings")),
      normalize: (a) => path.posix.normalize(a.required("path", "string")),
      resolve: (a) => path.posix.resolve(o.home, ...a.required("paths", "strings")),
      resolve_directory: (a) => {
        const sub = a.optional("path", "string");
        if (sub !== undefined && (sub.startsWith("/") || sub.split("/").includes(".."))) {
          throw a.invalid("path", "must be a relative path without `..`");
        }
        const name = a.required("directory", "string");
        const data = o.dataHome ?? `${o.home}/.local/share`;
        const config = o.configHome ?? `${o.home}/.config`;
        const cache = o.cacheHome ?? `${o.home}/.cache`;
        const app = `${data}/${o.identifier}`;
        const folders = {
          home: o.home, download: `${o.home}/Downloads`, desktop: `${o.home}/Desktop`,
          cache, config, data, localData: data, temp: "/tmp",
          appCache: `${cache}/${o.identifier}`, appConfig: `${config}/${o.identifier}`,
          appData: app, appLocalData: app, appLog: `${app}/logs`,
        };
        if (o.runtimeDir) folders.runtime = o.runtimeDir;
        const unavailable = ["document", "picture", "video", "audio", "public", "template", "runtime"].filter((n) => !(n in folders));
        if (unavailable.includes(name)) throw new Refusal(`directory ${name} is not available`);
        if (!(name in folders)) throw a.invalid("directory", `unknown directory \`${name}\``);
        return sub ? `${folders[name]}/${sub}` : folders[name];
      },
    },
    notification: {
      is_permission_granted: () => permission === "granted",
      request_permission: () => permission,
      notify: (a, args) => {
        if (!Object.prototype.hasOwnProperty.call(args, "options")) throw a.invalid("options", "a value is required");
        const given = args.options;
        if (jsonType(given) !== "object") throw a.invalid("options", `expected an object, got ${described(given)}`);
        for (const key of ["title", "body"]) {
          const v = given[key];
          if (v !== undefined && v !== null && typeof v !== "string") {
            throw a.invalid("options", `field \`${key}\`: expected a string, got ${described(v)}`);
          }
        }
        notifications.push({ title: given.title ?? o.name, body: given.body ?? "" });
        return null;
      },
    },
    resources: {
      close: (a) => {
        const rid = a.required("rid", "integer");
        if (!resources.delete(rid)) throw new Refusal(`resource id ${rid} is invalid`);
        return null;
      },
    },
    image: {
      new: (a) => {
        a.required("rgba", "string");
        const width = a.required("width", "integer");
        const height = a.required("height", "integer");
        return makeResource("image", { width, height });
      },
      from_bytes: (a) => (a.required("bytes", "string"), makeResource("image", { width: 1, height: 1 })),
      size: (a) => {
        const r = resource(a, "rid", ["image"]);
        return { width: r.width, height: r.height };
      },
    },
    menu: {
      new: (a, args) => {
        const kind = a.optional("kind", "string") ?? "menu";
        const id = a.optional("id", "string") ?? `menu-${nextRid}`;
        const rid = makeResource(kind === "menu" ? "menu" : kind === "submenu" ? "submenu" : "item",
          { id, text: args.text ?? "", items: [] });
        return { rid, id };
      },
      text: (a) => resource(a, "rid", ["submenu", "item"]).text,
      set_text: (a) => {
        const r = resource(a, "rid", ["submenu", "item"]);
        r.text = a.required("text", "string");
        return null;
      },
      popup: (a) => (resource(a, "rid", ["menu", "submenu"]), targetWindow(a), null),
    },
    tray: {
      new: (a) => {
        const id = a.optional("id", "string") ?? `tray-${nextRid}`;
        return { rid: makeResource("tray", { id }), id };
      },
    },
  };

  // The transport: the app's answer to one call, or its refusal text.
  function answer(command, args) {
    const m = /^plugin:([^|]+)\|(.+)$/.exec(command);
    const module = m && m[1];
    const name = m && m[2];
    if (!m || !admitted(o.origin, o.mainDomain) || !(GRANTED[module] || []).includes(name)) {
      throw new Refusal(`Command ${command} not allowed by ACL`);
    }
    if (NOT_IMPLEMENTED.has(`${module}|${name}`)) throw new Refusal(`Command ${name} not found`);
    if (o.answers && Object.prototype.hasOwnProperty.call(o.answers, command)) {
      const given = o.answers[command];
      return typeof given === "function" ? given(args) : given;
    }
    const handler = handlers[module] && handlers[module][name];
    if (!handler) throw new Refusal(`the fake bridge does not implement ${command}`);
    return handler(argsOf(name, args), args);
  }

  function describe(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    return String(error);
  }

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (typeof command !== "string" || command === "") {
        const got = command === "" ? "an empty string" : typeof command;
        reject(`invalid command: expected a non-empty string, got ${got}`);
        return;
      }
      let body;
      try {
        body = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        reject(`arguments of ${command} cannot be sent: ${describe(e)}`);
        return;
      }
      if (Buffer.byteLength(body) > BODY_LIMIT) {
        calls.push({ command, args: null });
        win.setTimeout(() => reject(`bridge call body is larger than ${BODY_LIMIT} bytes`), 0);
        return;
      }
      const sent = JSON.parse(body);
      calls.push({ command, args: sent });
      // Answered as a task of its own, as the app's reply arrives.
      win.setTimeout(() => {
        try {
          const result = answer(command, sent);
          Promise.resolve(result).then((value) => resolve(value === undefined ? null : JSON.parse(JSON.stringify(value))),
            (error) => reject(error instanceof Refusal ? error.text : describe(error)));
        } catch (error) {
          if (error instanceof Refusal) reject(error.text);
          else throw error;
        }
      }, 0);
    });
  }

  // The app's page scripts, on the target, over this transport.
  const run = (code) => new Function("window", code).call(win, win);
  run(pageScript(PAGE_SCRIPTS[0].file));
  Object.defineProperty(win.__TAVERIX_INTERNALS__, "invoke", { value: invoke, enumerable: true });
  for (const { file, wrap } of PAGE_SCRIPTS.slice(1)) {
    const text = pageScript(file);
    run(wrap ? `(function () {\n${text}\n})();` : text);
  }

  return {
    /** Every call that reached the transport, in order: {command, args} (args as JSON carried them). */
    calls,
    /** The notifications the page sent: {title, body}. */
    notifications,
    /** The page's listeners: [{event, target}]. */
    listeners: () => [...listeners.values()].map(({ event, target }) => ({ event, target })),
    /** Emits `event` as the app or another page would: to its listeners (of `options.target` only, if given). */
    emit(event, payload, { target } = {}) {
      deliver(event, payload, target);
    },
    /** The notification permission the app answers from now on. */
    setPermission(state) {
      if (!["granted", "denied", "default"].includes(state)) throw new TypeError(`not a permission state: ${state}`);
      permission = state;
    },
    /** Lets every answer and event queued so far reach the page. */
    settle: () => new Promise((resolve) => win.setTimeout(() => win.setTimeout(resolve, 0), 0)),
  };
}

module.exports = { installFakeBridge, GRANTED, NOT_IMPLEMENTED };
