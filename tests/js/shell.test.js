"use strict";
// The shell's document-start scripts and the core page library:
// shell/js/{namespace,channel,core,api}.js, run in the order the shell adds them.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { makePage, plain, settle } = require("./harness.js");

// What the shell generates between the channel and the core script.
const LABELS =
  "Object.defineProperty(window.__TAVERIX_INTERNALS__, 'metadata', {value: " +
  '{"currentWebview":{"label":"main","windowLabel":"main"},"currentWindow":{"label":"main"}}});';

// A fake fetch. `answer(url, init)` returns a Response (or a promise of one,
// or throws); every call is recorded.
function fakeFetch(answer = () => new Response("null", { status: 200 })) {
  const calls = [];
  async function fetch(url, init) {
    calls.push({ url, init });
    return answer(url, init);
  }
  fetch.calls = calls;
  return fetch;
}

// A page with the shell's scripts up to (and including) `last`.
function shellPage({ fetch = fakeFetch(), last = "api", globals = {} } = {}) {
  const page = makePage({ fetch, ...globals });
  const steps = [
    ["namespace", () => page.load("shell/js/namespace.js")],
    ["channel", () => page.load("shell/js/channel.js")],
    ["labels", () => page.run(LABELS)],
    ["core", () => page.load("shell/js/core.js")],
    ["api", () => page.load("shell/js/api.js")],
  ];
  for (const [name, step] of steps) {
    step();
    if (name === last) break;
  }
  page.fetch = fetch;
  page.internals = page.window.__TAVERIX_INTERNALS__;
  return page;
}

const reply = (status, body) => () => new Response(body, { status });

// The outcome of a promise as a plain record, with rejections kept as-is.
async function outcome(promise) {
  try {
    return { resolved: plain(await promise) };
  } catch (error) {
    return { rejected: error };
  }
}

describe("namespace", () => {
  test("hidden, fixed, and marks the page as running in the app", () => {
    const page = shellPage({ last: "namespace" });
    const d = Object.getOwnPropertyDescriptor(page.window, "__TAVERIX_INTERNALS__");
    assert.equal(d.enumerable, false);
    assert.equal(d.writable, false);
    assert.equal(d.configurable, false);
    assert.deepEqual(Object.keys(d.value), ["inApp"]);
    assert.equal(d.value.inApp, true);
    assert.ok(!Object.keys(page.window).includes("__TAVERIX_INTERNALS__"));
    assert.throws(() => page.run('"use strict"; window.__TAVERIX_INTERNALS__ = {};'), { name: "TypeError" });
    page.run("delete window.__TAVERIX_INTERNALS__;");
    assert.equal(page.window.__TAVERIX_INTERNALS__, d.value);
  });

  test("the later scripts hang their parts on it", () => {
    const { internals } = shellPage();
    assert.deepEqual(plain(internals.metadata), {
      currentWebview: { label: "main", windowLabel: "main" },
      currentWindow: { label: "main" },
    });
    for (const name of ["invoke", "transformCallback", "unregisterCallback", "runCallback"]) {
      assert.equal(typeof internals[name], "function", name);
    }
  });
});

describe("channel: replies", () => {
  const cases = [
    { name: "a JSON object", answer: reply(200, '{"a":[1,2]}'), want: { resolved: { a: [1, 2] } } },
    { name: "the text null", answer: reply(200, "null"), want: { resolved: null } },
    { name: "a JSON string", answer: reply(200, '"Taverix"'), want: { resolved: "Taverix" } },
    { name: "another 2xx", answer: reply(201, "true"), want: { resolved: true } },
    {
      name: "a refusal",
      answer: reply(403, "Command plugin:window|close not allowed by ACL"),
      want: { rejected: "Command plugin:window|close not allowed by ACL" },
    },
    { name: "a server error", answer: reply(500, "bridge call failed: boom"), want: { rejected: "bridge call failed: boom" } },
    { name: "an error without text", answer: reply(400, ""), want: { rejected: "command plugin:window|close failed with status 400" } },
    { name: "a 3xx", answer: reply(302, "moved"), want: { rejected: "moved" } },
    {
      name: "a 200 that is not JSON",
      answer: reply(200, "{oops"),
      want: { rejected: /^invalid reply to plugin:window\|close: / },
    },
    {
      name: "a network failure",
      answer: () => Promise.reject(new TypeError("Failed to fetch")),
      want: { rejected: "command plugin:window|close could not be sent: Failed to fetch" },
    },
    {
      name: "fetch throwing synchronously",
      answer: () => {
        throw new TypeError("blocked");
      },
      want: { rejected: "command plugin:window|close could not be sent: blocked" },
    },
    {
      name: "a body that cannot be read",
      answer: () => ({ status: 200, text: () => Promise.reject(new Error("stream reset")) }),
      want: { rejected: "reply to plugin:window|close could not be read: stream reset" },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const page = shellPage({ fetch: fakeFetch(c.answer) });
      const got = await outcome(page.internals.invoke("plugin:window|close"));
      if (c.want.rejected instanceof RegExp) {
        assert.equal(typeof got.rejected, "string");
        assert.match(got.rejected, c.want.rejected);
      } else {
        assert.deepEqual(got, c.want);
      }
    });
  }
});

describe("channel: requests", () => {
  const cases = [
    { command: "plugin:app|name", args: undefined, url: "taverix-ipc://localhost/plugin%3Aapp%7Cname", body: "{}" },
    {
      command: "plugin:notification|notify",
      args: { options: { title: "Hi", body: "There" } },
      url: "taverix-ipc://localhost/plugin%3Anotification%7Cnotify",
      body: '{"options":{"title":"Hi","body":"There"}}',
    },
    { command: "plugin:event|emit", args: null, url: "taverix-ipc://localhost/plugin%3Aevent%7Cemit", body: "null" },
    // Path separators and the like cannot escape the command's path segment.
    { command: "a/../b?c#d é", args: [1], url: "taverix-ipc://localhost/a%2F..%2Fb%3Fc%23d%20%C3%A9", body: "[1]" },
  ];

  for (const c of cases) {
    test(`${c.command} ${JSON.stringify(c.args)}`, async () => {
      const page = shellPage();
      await page.internals.invoke(c.command, c.args);
      assert.equal(page.fetch.calls.length, 1);
      const { url, init } = page.fetch.calls[0];
      assert.equal(url, c.url);
      // A plain string body and no headers: a CORS simple request.
      assert.deepEqual(Object.keys(init), ["method", "body"]);
      assert.equal(init.method, "POST");
      assert.equal(init.body, c.body);
    });
  }

  const circular = {};
  circular.self = circular;
  const bad = [
    { name: "a number as command", call: (i) => i(42), error: "invalid command: expected a non-empty string, got number" },
    { name: "no command", call: (i) => i(), error: "invalid command: expected a non-empty string, got undefined" },
    { name: "an empty command", call: (i) => i(""), error: "invalid command: expected a non-empty string, got an empty string" },
    { name: "circular arguments", call: (i) => i("plugin:app|name", circular), error: /^arguments of plugin:app\|name cannot be sent: / },
    { name: "BigInt arguments", call: (i) => i("plugin:app|name", { n: 1n }), error: /^arguments of plugin:app\|name cannot be sent: / },
    {
      name: "a function as arguments",
      call: (i) => i("plugin:app|name", () => {}),
      error: "arguments of plugin:app|name cannot be sent: not representable as JSON",
    },
    { name: "a lone surrogate in the command", call: (i) => i("plugin:app|\ud800"), error: /^command plugin:app\|\ud800 could not be sent: / },
  ];
  for (const c of bad) {
    test(`bad input: ${c.name}`, async () => {
      const page = shellPage();
      const got = await outcome(c.call(page.internals.invoke));
      assert.equal(typeof got.rejected, "string");
      if (c.error instanceof RegExp) assert.match(got.rejected, c.error);
      else assert.equal(got.rejected, c.error);
      assert.equal(page.fetch.calls.length, 0);
    });
  }

  test("a page without fetch gets a clear rejection", async () => {
    const page = makePage();
    page.load("shell/js/namespace.js");
    page.load("shell/js/channel.js");
    await assert.rejects(page.window.__TAVERIX_INTERNALS__.invoke("plugin:app|name"), (e) =>
      /^command channel unavailable/.test(e),
    );
  });

  test("works detached and with any this", async () => {
    const page = shellPage({ fetch: fakeFetch(reply(200, '"Taverix"')) });
    const f = page.window.__TAVERIX__.core.invoke;
    assert.equal(f, page.internals.invoke);
    assert.equal(await f("plugin:app|name"), "Taverix");
    assert.equal(await f.call({ unrelated: true }, "plugin:app|name"), "Taverix");
    assert.equal(await page.run('(0, __TAVERIX__.core.invoke)("plugin:app|name")'), "Taverix");
  });

  test("uses what it took at document start, not what the page put there later", async () => {
    const original = fakeFetch(reply(200, '{"ok":true}'));
    const page = shellPage({ fetch: original });
    const nativePromise = page.window.Promise;
    const later = fakeFetch();
    page.window.fetch = later;
    page.run(`
      JSON.stringify = function () { throw new Error("page stringify"); };
      JSON.parse = function () { throw new Error("page parse"); };
      window.Promise = function () { throw new Error("page Promise"); };
      window.encodeURIComponent = function () { return "hijacked"; };
    `);
    const p = page.window.__TAVERIX__.core.invoke("plugin:app|name", { a: 1 });
    assert.ok(p instanceof nativePromise);
    assert.deepEqual(plain(await p), { ok: true });
    assert.equal(later.calls.length, 0);
    assert.equal(original.calls.length, 1);
    assert.equal(original.calls[0].url, "taverix-ipc://localhost/plugin%3Aapp%7Cname");
    assert.equal(original.calls[0].init.body, '{"a":1}');
  });
});

describe("callbacks", () => {
  test("register, run, run-once, unregister", () => {
    const { internals } = shellPage({ last: "core" });
    const seen = [];
    const a = internals.transformCallback((p) => seen.push(["a", p]));
    const b = internals.transformCallback((p) => seen.push(["b", p]), true);
    assert.equal(typeof a, "number");
    assert.notEqual(a, b);

    assert.equal(internals.runCallback(a, 1), true);
    assert.equal(internals.runCallback(b, 2), true);
    assert.equal(internals.runCallback(b, 3), false); // once: gone after the first run
    assert.equal(internals.runCallback(a, 4), true);
    assert.equal(internals.unregisterCallback(a), true);
    assert.equal(internals.runCallback(a, 5), false);
    assert.equal(internals.unregisterCallback(a), false);
    assert.deepEqual(seen, [["a", 1], ["b", 2], ["a", 4]]);
  });

  test("unknown ids and non-functions", () => {
    const { internals, run } = shellPage({ last: "core" });
    for (const id of [0, 999, "x", undefined, null, "__proto__", "toString"]) {
      assert.equal(internals.runCallback(id, {}), false, String(id));
      assert.equal(internals.unregisterCallback(id), false, String(id));
    }
    assert.throws(() => internals.transformCallback("not a function"), { name: "TypeError" });
    // A page patching Object.prototype does not make ids appear.
    run("Object.prototype[1000] = { fn: function () { throw new Error('reached'); } };");
    assert.equal(internals.runCallback(1000, {}), false);
  });
});

describe("event delivery", () => {
  test("runCallbacks runs each in order; one that throws neither stops the rest nor is swallowed", async () => {
    const timers = [];
    const page = shellPage({ last: "core", globals: { setTimeout: (fn) => timers.push(fn) } });
    const { internals } = page;
    const seen = [];
    page.run("window.setTimeout = undefined;"); // taken at document start: no effect
    const a = internals.transformCallback((e) => seen.push(["a", e.payload]));
    const bad = internals.transformCallback(() => {
      throw new Error("handler failed");
    });
    const b = internals.transformCallback((e) => seen.push(["b", e.payload]));
    internals.runCallbacks([[a, { payload: 1 }], [bad, {}], [999, {}], [b, { payload: 2 }], [a, { payload: 3 }]]);
    assert.deepEqual(seen, [["a", 1], ["b", 2], ["a", 3]]);
    assert.equal(timers.length, 1);
    const thrown = [];
    try {
      timers[0]();
    } catch (error) {
      thrown.push(error.message);
    }
    assert.deepEqual(thrown, ["handler failed"], "rethrown on its own turn");
  });
});

describe("core page library", () => {
  test("the bridge global", () => {
    const page = shellPage();
    const d = Object.getOwnPropertyDescriptor(page.window, "__TAVERIX__");
    assert.equal(d.configurable, false);
    assert.deepEqual(Object.keys(d.value), ["core", "app", "event", "path", "window", "webview", "menu", "tray", "image"]);
    assert.equal(d.value.core.invoke, page.internals.invoke);
    page.run("delete window.__TAVERIX__; window.__TAVERIX__ = {};");
    assert.equal(page.window.__TAVERIX__, d.value);
  });

  test("not installed without the shell's channel", () => {
    const page = makePage({ fetch: fakeFetch() });
    page.load("shell/js/api.js");
    assert.equal(page.window.__TAVERIX__, undefined);
  });

  const app = [
    ["getName", "plugin:app|name", '"Taverix"', "Taverix"],
    ["getVersion", "plugin:app|version", '"0.1.0"', "0.1.0"],
    ["getIdentifier", "plugin:app|identifier", '"com.taverix.desktop"', "com.taverix.desktop"],
    ["getShellVersion", "plugin:app|shell_version", '"2.0.0"', "2.0.0"],
    ["getBundleType", "plugin:app|bundle_type", "null", null],
    ["supportsMultipleWindows", "plugin:app|supports_multiple_windows", "true", true],
  ];
  for (const [method, command, body, value] of app) {
    test(`app.${method}`, async () => {
      const page = shellPage({ fetch: fakeFetch(reply(200, body)) });
      assert.equal(await page.window.__TAVERIX__.app[method](), value);
      assert.equal(page.fetch.calls[0].url, "taverix-ipc://localhost/" + encodeURIComponent(command));
      assert.equal(page.fetch.calls[0].init.body, "{}");
    });
  }

  test("event.listen, a delivered event, unlisten; emit", async () => {
    const fetch = fakeFetch((url) => new Response(url.endsWith("listen") ? "7" : "null", { status: 200 }));
    const page = shellPage({ fetch });
    const { event } = page.window.__TAVERIX__;
    const seen = [];
    const unlisten = await event.listen("ready", (e) => seen.push(e));
    const sent = JSON.parse(fetch.calls[0].init.body);
    assert.equal(fetch.calls[0].url, "taverix-ipc://localhost/plugin%3Aevent%7Clisten");
    assert.equal(sent.event, "ready");
    assert.equal(page.internals.runCallback(sent.handler, { payload: 1 }), true);
    assert.deepEqual(plain(seen), [{ payload: 1 }]);

    await unlisten();
    assert.equal(fetch.calls[1].url, "taverix-ipc://localhost/plugin%3Aevent%7Cunlisten");
    assert.deepEqual(JSON.parse(fetch.calls[1].init.body), { event: "ready", eventId: 7 });
    assert.equal(page.internals.runCallback(sent.handler, {}), false);

    await event.emit("hello", { x: 1 });
    assert.equal(fetch.calls[2].url, "taverix-ipc://localhost/plugin%3Aevent%7Cemit");
    assert.deepEqual(JSON.parse(fetch.calls[2].init.body), { event: "hello", payload: { x: 1 } });
  });

  // Each wrapper is one call of its command with these arguments.
  const WRAPPERS = [
    ["event", "emitTo", ["main", "saved", [1]], "plugin:event|emit_to", { target: "main", event: "saved", payload: [1] }],
    ["event", "emit", ["saved"], "plugin:event|emit", { event: "saved" }],
    ["window", "innerSize", [], "plugin:window|inner_size", {}],
    ["window", "innerSize", ["other"], "plugin:window|inner_size", { label: "other" }],
    ["window", "isMaximized", [], "plugin:window|is_maximized", {}],
    ["window", "internalToggleMaximize", [], "plugin:window|internal_toggle_maximize", {}],
    ["window", "monitorFromPoint", [10, 20], "plugin:window|monitor_from_point", { x: 10, y: 20 }],
    ["window", "getAllWindows", [], "plugin:window|get_all_windows", {}],
    ["webview", "webviewSize", ["main"], "plugin:webview|webview_size", { label: "main" }],
    ["webview", "getAllWebviews", [], "plugin:webview|get_all_webviews", {}],
    ["path", "join", ["a", "b", "../c"], "plugin:path|join", { paths: ["a", "b", "../c"] }],
    ["path", "resolve", [], "plugin:path|resolve", { paths: [] }],
    ["path", "basename", ["/x/y.txt"], "plugin:path|basename", { path: "/x/y.txt" }],
    ["path", "basename", ["/x/y.txt", ".txt"], "plugin:path|basename", { path: "/x/y.txt", ext: ".txt" }],
    ["path", "isAbsolute", ["/x"], "plugin:path|is_absolute", { path: "/x" }],
    ["path", "resolveDirectory", ["download"], "plugin:path|resolve_directory", { directory: "download" }],
    ["path", "resolveDirectory", ["appData", "db"], "plugin:path|resolve_directory", { directory: "appData", path: "db" }],
  ];
  for (const [module, method, args, command, sent] of WRAPPERS) {
    test(`${module}.${method}(${args.map((a) => JSON.stringify(a)).join(", ")})`, async () => {
      const page = shellPage({ fetch: fakeFetch(reply(200, '"answer"')) });
      assert.equal(await page.window.__TAVERIX__[module][method](...args), "answer");
      assert.equal(page.fetch.calls.length, 1);
      assert.equal(page.fetch.calls[0].url, "taverix-ipc://localhost/" + encodeURIComponent(command));
      assert.deepEqual(JSON.parse(page.fetch.calls[0].init.body), sent);
    });
  }

  test("event.listen with a target; unlisten twice calls the command once", async () => {
    const fetch = fakeFetch((url) => new Response(url.endsWith("%7Clisten") ? "3" : "null", { status: 200 }));
    const page = shellPage({ fetch });
    const unlisten = await page.window.__TAVERIX__.event.listen("saved", () => {}, { target: "elsewhere" });
    const sent = JSON.parse(fetch.calls[0].init.body);
    assert.deepEqual(Object.keys(sent).sort(), ["event", "handler", "target"]);
    assert.equal(sent.target, "elsewhere");
    assert.equal(await unlisten(), null);
    assert.equal(await unlisten(), null);
    assert.equal(fetch.calls.length, 2);
  });

  test("event.listen refused: rejects with the text and forgets the handler", async () => {
    const page = shellPage({ fetch: fakeFetch(reply(403, "Command plugin:event|listen not allowed by ACL")) });
    const { event } = page.window.__TAVERIX__;
    await assert.rejects(event.listen("ready", () => {}), (e) => e === "Command plugin:event|listen not allowed by ACL");
    const handler = JSON.parse(page.fetch.calls[0].init.body).handler;
    assert.equal(page.internals.runCallback(handler, {}), false);
    await assert.rejects(event.listen("ready", "no"), (e) => /handler must be a function/.test(e));
    await settle();
    assert.equal(page.fetch.calls.length, 1);
  });
});
