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

// A fake fetch. `answer(url, init, query)` returns a Response (or a promise
// of one, or throws); every call is recorded. The url is the command's, without
// the query that names the call.
function fakeFetch(answer = () => new Response("null", { status: 200 })) {
  const calls = [];
  async function fetch(whole, init) {
    const [url, query] = whole.split("?");
    calls.push({ url, query, init });
    return answer(url, init, query);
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

// A page's clock: setTimeout and Date.now under the test's control.
function pageClock() {
  let now = 0;
  const timers = [];
  return {
    setTimeout(fn, ms = 0) {
      timers.push({ at: now + ms, fn });
    },
    Date: { now: () => now },
    // Moves on `ms` in steps of 50 ms, running what falls due and letting
    // the page's promises settle after each step.
    async advance(ms) {
      for (const end = now + ms; now < end;) {
        now += 50;
        for (const timer of timers.filter((x) => x.at <= now)) {
          timers.splice(timers.indexOf(timer), 1);
          timer.fn();
        }
        await settle();
      }
    },
  };
}

describe("channel: every call settles", () => {
  // `ledger(numbers, highest)` is what the shell's call ledger says of the
  // asked calls; the command's own fetch never answers unless `replyAt` (ms)
  // says when it does. `want` is the outcome at 10 s.
  const lostReply = /^reply to plugin:app\|name was lost: the app answered, but the engine did not hand the reply to the page \(the command ran\)$/;
  const lostCall = /^command plugin:app\|name was lost on its way to the app: the engine dropped it \(the command did not run\)$/;
  const cases = [
    { name: "answered, reply lost: rejected at the second question", ledger: (n) => n.map(() => "answered"), want: { rejected: lostReply }, settledBy: 2500 },
    { name: "held by the app: waits as long as it takes", ledger: (n) => n.map(() => "held"), want: "pending" },
    { name: "held, then answered with its reply", ledger: (n) => n.map(() => "held"), replyAt: 8000, want: { resolved: "Taverix" } },
    { name: "answered, its reply still on the way: resolved", ledger: (n) => n.map(() => "answered"), replyAt: 1200, want: { resolved: "Taverix" } },
    { name: "never seen while later calls were: rejected", ledger: (n) => n.map(() => "unseen"), highest: 9, want: { rejected: lostCall }, settledBy: 2500 },
    { name: "never seen, nothing later seen: still on its way", ledger: (n) => n.map(() => "unseen"), highest: 0, want: "pending" },
    { name: "the ledger cannot be asked", ledgerStatus: 500, ledger: (n) => n.map(() => "answered"), want: "pending" },
    { name: "the ledger's reply is not JSON", ledgerText: "{oops", want: "pending" },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const clock = pageClock();
      const questions = [];
      let release;
      const replied = new Promise((resolve) => (release = resolve));
      const fetch = fakeFetch((url, init, query) => {
        if (url === "taverix-ipc://localhost/-/calls") {
          const numbers = JSON.parse(init.body);
          questions.push({ query, numbers });
          const text = c.ledgerText ?? JSON.stringify({ calls: c.ledger(numbers), highest: c.highest ?? 1 });
          return new Response(text, { status: c.ledgerStatus ?? 200 });
        }
        return replied.then(() => new Response('"Taverix"', { status: 200 }));
      });
      const page = shellPage({ fetch, globals: { setTimeout: clock.setTimeout, Date: clock.Date } });
      let got = "pending";
      let settledAt = null;
      outcome(page.internals.invoke("plugin:app|name")).then((o) => {
        got = o;
        settledAt = clock.Date.now();
      });
      if (c.replyAt !== undefined) {
        await clock.advance(c.replyAt);
        release();
      }
      await clock.advance(10000 - (c.replyAt ?? 0));
      if (c.want === "pending") {
        assert.equal(got, "pending");
      } else if (c.want.rejected) {
        assert.match(got.rejected, c.want.rejected);
      } else {
        assert.deepEqual(got, c.want);
      }
      if (c.settledBy !== undefined) assert.ok(settledAt <= c.settledBy, `settled at ${settledAt} ms`);
      // Only calls that waited a second are asked about, once a second at most.
      assert.ok(questions.length <= 10, `${questions.length} questions`);
      for (const q of questions) assert.deepEqual(q.numbers, [1]);
    });
  }

  test("calls carry the document's name for them; fast calls raise no question", async () => {
    const clock = pageClock();
    const fetch = fakeFetch(reply(200, "null"));
    const page = shellPage({ fetch, globals: { setTimeout: clock.setTimeout, Date: clock.Date } });
    const other = shellPage({ fetch: fakeFetch(reply(200, "null")) });
    await Promise.all([1, 2, 3].map(() => page.internals.invoke("plugin:app|name")));
    await other.internals.invoke("plugin:app|name");
    await clock.advance(5000);
    const names = fetch.calls.map((call) => call.query);
    assert.equal(names.length, 3, "no question to the ledger");
    const token = names[0].match(/^call=([0-9a-f]{16})\.1&settled=1$/)[1];
    // Calls 1 and 2 were still waiting when 2 and 3 left.
    assert.deepEqual(names, [`call=${token}.1&settled=1`, `call=${token}.2&settled=1`, `call=${token}.3&settled=1`]);
    await page.internals.invoke("plugin:app|name");
    assert.equal(fetch.calls[3].query, `call=${token}.4&settled=4`, "all earlier calls settled");
    assert.notEqual(other.fetch.calls[0].query.slice(5, 21), token, "another document draws another token");
  });

  test("after a lost reply the next call is answered", async () => {
    const clock = pageClock();
    let first = true;
    const fetch = fakeFetch((url) => {
      if (url.endsWith("-/calls")) return new Response('{"calls":["answered"],"highest":1}', { status: 200 });
      if (first) {
        first = false;
        return new Promise(() => {});
      }
      return new Response('"Taverix"', { status: 200 });
    });
    const page = shellPage({ fetch, globals: { setTimeout: clock.setTimeout, Date: clock.Date } });
    const lost = outcome(page.internals.invoke("plugin:app|name"));
    await clock.advance(3000);
    assert.match((await lost).rejected, /was lost/);
    assert.deepEqual(await outcome(page.internals.invoke("plugin:app|name")), { resolved: "Taverix" });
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
    assert.deepEqual(Object.keys(d.value), [
      "core",
      "app",
      "event",
      "path",
      "window",
      "webview",
      "menu",
      "tray",
      "image",
      "resources",
    ]);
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

// ------------------------------------------------- resources and their objects

// Replies of a page whose app answers by command; "answer" to the rest.
function answering(replies) {
  return fakeFetch((url) => {
    const command = decodeURIComponent(url.slice("taverix-ipc://localhost/".length));
    const value = command in replies ? replies[command] : "answer";
    return new Response(JSON.stringify(value), { status: 200 });
  });
}

// The replies that make the objects the tables below pass around.
const MAKING = {
  "plugin:image|new": 7,
  "plugin:menu|new": { rid: 8, id: "main" },
  "plugin:menu|items": [
    { rid: 9, id: "open", kind: "item" },
    { rid: 10, id: "export", kind: "submenu" },
    { rid: 12, id: "wrap", kind: "check" },
  ],
  "plugin:tray|new": { rid: 11, id: "status" },
};

// A page and its objects: image 7, menu 8, item 9, submenu 10, tray icon 11.
async function pageWithObjects(replies = {}) {
  const page = shellPage({ fetch: answering({ ...MAKING, ...replies }) });
  const bridge = page.window.__TAVERIX__;
  const [item, submenu] = await bridge.menu.items(8);
  const objects = {
    image: await bridge.image.new("AAAA", 1, 1),
    menu: await bridge.menu.new(),
    item,
    submenu,
    tray: await bridge.tray.new(),
  };
  page.made = page.fetch.calls.length;
  return { page, bridge, objects };
}

// What a call sent: [command, arguments], for each request after the objects were made.
function sentAfter(page) {
  return page.fetch.calls.slice(page.made).map(({ url, init }) => [
    decodeURIComponent(url.slice("taverix-ipc://localhost/".length)),
    JSON.parse(init.body),
  ]);
}

describe("image, menu, tray and resources wrappers", () => {
  // [call, command, arguments sent]: each wrapper or method is one call of its
  // command; objects and {rid} go where rids go, and into items, icon, menu.
  const CALLS = [
    ["resources.close(image)", (b, o) => b.resources.close(o.image), "plugin:resources|close", { rid: 7 }],
    ["resources.close(5)", (b) => b.resources.close(5), "plugin:resources|close", { rid: 5 }],
    ["resources.close({rid})", (b) => b.resources.close({ rid: 6 }), "plugin:resources|close", { rid: 6 }],
    ["tray.close()", (b, o) => o.tray.close(), "plugin:resources|close", { rid: 11 }],
    ["image.new(base64 text)", (b) => b.image.new("AAAA/w==", 1, 1), "plugin:image|new", { rgba: "AAAA/w==", width: 1, height: 1 }],
    ["image.new(Uint8Array)", (b) => b.image.new(new Uint8Array([1, 2, 3, 4]), 1, 1), "plugin:image|new", { rgba: "AQIDBA==", width: 1, height: 1 }],
    ["image.fromBytes(ArrayBuffer)", (b) => b.image.fromBytes(new Uint8Array([137, 80, 78, 71]).buffer), "plugin:image|from_bytes", { bytes: "iVBORw==" }],
    ["image.fromPath", (b) => b.image.fromPath("/data/logo.png"), "plugin:image|from_path", { path: "/data/logo.png" }],
    ["image.rgba(image)", (b, o) => b.image.rgba(o.image), "plugin:image|rgba", { rid: 7 }],
    ["image.size()", (b, o) => o.image.size(), "plugin:image|size", { rid: 7 }],
    ["menu.new()", (b) => b.menu.new(), "plugin:menu|new", {}],
    ["menu.new(null)", (b) => b.menu.new(null), "plugin:menu|new", {}],
    [
      "menu.new(a description with objects in it)",
      (b, o) => b.menu.new({ id: "m", items: [o.item, { text: "Open", icon: o.image, extra: [1] }, { kind: "submenu", items: [o.submenu, { rid: 3 }] }] }),
      "plugin:menu|new",
      { id: "m", items: [{ rid: 9 }, { text: "Open", icon: 7, extra: [1] }, { kind: "submenu", items: [{ rid: 10 }, { rid: 3 }] }] },
    ],
    ["menu.new(a lone item with an icon rid)", (b) => b.menu.new({ kind: "item", icon: 4 }), "plugin:menu|new", { kind: "item", icon: 4 }],
    ["menu.createDefault", (b) => b.menu.createDefault(), "plugin:menu|create_default", {}],
    ["menu.append(menu, [item])", (b, o) => b.menu.append(o.menu, [o.item]), "plugin:menu|append", { rid: 8, items: [{ rid: 9 }] }],
    ["menu.append(8, one description)", (b) => b.menu.append(8, { text: "Alone" }), "plugin:menu|append", { rid: 8, items: { text: "Alone" } }],
    ["submenu.append(item)", (b, o) => o.submenu.append(o.item), "plugin:menu|append", { rid: 10, items: { rid: 9 } }],
    ["menu.prepend()", (b, o) => o.menu.prepend([{ kind: "separator" }]), "plugin:menu|prepend", { rid: 8, items: [{ kind: "separator" }] }],
    ["menu.insert()", (b, o) => o.menu.insert([o.submenu], 2), "plugin:menu|insert", { rid: 8, items: [{ rid: 10 }], position: 2 }],
    ["menu.remove(menu, item)", (b, o) => b.menu.remove(o.menu, o.item), "plugin:menu|remove", { rid: 8, item: 9 }],
    ["menu.removeAt()", (b, o) => o.menu.removeAt(0), "plugin:menu|remove_at", { rid: 8, position: 0 }],
    ["menu.items()", (b, o) => o.submenu.items(), "plugin:menu|items", { rid: 10 }],
    ["menu.get()", (b, o) => o.menu.get("csv"), "plugin:menu|get", { rid: 8, id: "csv" }],
    ["item.text()", (b, o) => o.item.text(), "plugin:menu|text", { rid: 9 }],
    ["item.setText()", (b, o) => o.item.setText("Open…"), "plugin:menu|set_text", { rid: 9, text: "Open…" }],
    ["menu.isEnabled({rid})", (b) => b.menu.isEnabled({ rid: 9 }), "plugin:menu|is_enabled", { rid: 9 }],
    ["submenu.setEnabled()", (b, o) => o.submenu.setEnabled(false), "plugin:menu|set_enabled", { rid: 10, enabled: false }],
    ["item.isChecked()", (b, o) => o.item.isChecked(), "plugin:menu|is_checked", { rid: 9 }],
    ["menu.setChecked()", (b, o) => b.menu.setChecked(o.item, true), "plugin:menu|set_checked", { rid: 9, checked: true }],
    ["item.setAccelerator(text)", (b, o) => o.item.setAccelerator("Ctrl+O"), "plugin:menu|set_accelerator", { rid: 9, accelerator: "Ctrl+O" }],
    ["item.setAccelerator(null)", (b, o) => o.item.setAccelerator(null), "plugin:menu|set_accelerator", { rid: 9, accelerator: null }],
    ["item.setIcon(image)", (b, o) => o.item.setIcon(o.image), "plugin:menu|set_icon", { rid: 9, icon: 7 }],
    ["item.setIcon(null)", (b, o) => b.menu.setIcon(o.item, null), "plugin:menu|set_icon", { rid: 9, icon: null }],
    ["menu.popup()", (b, o) => o.menu.popup(), "plugin:menu|popup", { rid: 8 }],
    ["menu.popup(at, label)", (b, o) => b.menu.popup(o.menu, { x: 3, y: 4 }, "main"), "plugin:menu|popup", { rid: 8, at: { x: 3, y: 4 }, label: "main" }],
    ["menu.setAsAppMenu()", (b, o) => o.menu.setAsAppMenu(), "plugin:menu|set_as_app_menu", { rid: 8 }],
    ["menu.setAsWindowMenu()", (b, o) => o.menu.setAsWindowMenu(), "plugin:menu|set_as_window_menu", { rid: 8 }],
    ["menu.setAsWindowMenu(label)", (b, o) => b.menu.setAsWindowMenu(o.menu, "main"), "plugin:menu|set_as_window_menu", { rid: 8, label: "main" }],
    ["submenu.setAsHelpMenuForNsapp()", (b, o) => o.submenu.setAsHelpMenuForNsapp(), "plugin:menu|set_as_help_menu_for_nsapp", { rid: 10 }],
    ["menu.setAsWindowsMenuForNsapp()", (b, o) => b.menu.setAsWindowsMenuForNsapp(o.submenu), "plugin:menu|set_as_windows_menu_for_nsapp", { rid: 10 }],
    [
      "tray.new(options with objects)",
      (b, o) => b.tray.new({ id: "status", icon: o.image, menu: o.menu, tooltip: "t", showMenuOnLeftClick: false }),
      "plugin:tray|new",
      { id: "status", icon: 7, menu: 8, tooltip: "t", showMenuOnLeftClick: false },
    ],
    ["tray.new()", (b) => b.tray.new(), "plugin:tray|new", {}],
    ["tray.getById", (b) => b.tray.getById("status"), "plugin:tray|get_by_id", { id: "status" }],
    ["tray.removeById", (b) => b.tray.removeById("status"), "plugin:tray|remove_by_id", { id: "status" }],
    ["tray.setIcon(image)", (b, o) => o.tray.setIcon(o.image), "plugin:tray|set_icon", { rid: 11, icon: 7 }],
    ["tray.setIcon(null)", (b, o) => b.tray.setIcon(o.tray, null), "plugin:tray|set_icon", { rid: 11, icon: null }],
    [
      "tray.setIconWithAsTemplate()",
      (b, o) => o.tray.setIconWithAsTemplate({ rid: 2 }, true),
      "plugin:tray|set_icon_with_as_template",
      { rid: 11, icon: 2, asTemplate: true },
    ],
    ["tray.setIconAsTemplate()", (b, o) => o.tray.setIconAsTemplate(false), "plugin:tray|set_icon_as_template", { rid: 11, asTemplate: false }],
    ["tray.setMenu(submenu)", (b, o) => o.tray.setMenu(o.submenu), "plugin:tray|set_menu", { rid: 11, menu: 10 }],
    ["tray.setShowMenuOnLeftClick()", (b, o) => o.tray.setShowMenuOnLeftClick(true), "plugin:tray|set_show_menu_on_left_click", { rid: 11, enabled: true }],
    ["tray.setTitle(null)", (b, o) => o.tray.setTitle(null), "plugin:tray|set_title", { rid: 11, title: null }],
    ["tray.setTooltip()", (b, o) => b.tray.setTooltip(11, "3 new"), "plugin:tray|set_tooltip", { rid: 11, tooltip: "3 new" }],
    ["tray.setVisible()", (b, o) => o.tray.setVisible(false), "plugin:tray|set_visible", { rid: 11, visible: false }],
    ["tray.setTempDirPath()", (b, o) => o.tray.setTempDirPath("/run/x"), "plugin:tray|set_temp_dir_path", { rid: 11, path: "/run/x" }],
  ];
  for (const [name, call, command, sent] of CALLS) {
    test(name, async () => {
      const { page, bridge, objects } = await pageWithObjects({ "plugin:image|rgba": "" });
      await call(bridge, objects);
      assert.deepEqual(sentAfter(page), [[command, sent]]);
    });
  }

  // What the page gets: objects of the right kind for rids, bytes for base64,
  // other replies as they are.
  const RESULTS = [
    ["image.new", (b) => b.image.new("AAAA", 1, 1), { "plugin:image|new": 21 }, { rid: 21 }, ["close", "rgba", "size"]],
    ["image.fromPath, refused with null", (b) => b.image.fromPath("/x"), { "plugin:image|from_path": null }, null],
    ["menu.new()", (b) => b.menu.new(), { "plugin:menu|new": { rid: 3, id: "m" } }, { rid: 3, id: "m", kind: "menu" }, "menu"],
    ["menu.new(check)", (b) => b.menu.new({ kind: "check" }), { "plugin:menu|new": { rid: 4, id: "item-4" } }, { rid: 4, id: "item-4", kind: "check" }, "item"],
    ["menu.new(submenu)", (b) => b.menu.new({ kind: "submenu" }), { "plugin:menu|new": { rid: 5, id: "s" } }, { rid: 5, id: "s", kind: "submenu" }, "submenu"],
    ["menu.createDefault", (b) => b.menu.createDefault(), { "plugin:menu|create_default": { rid: 6, id: "menu-6" } }, { rid: 6, id: "menu-6", kind: "menu" }, "menu"],
    ["menu.removeAt", (b) => b.menu.removeAt(8, 0), { "plugin:menu|remove_at": { rid: 9, id: "open" } }, { rid: 9, id: "open", kind: null }, "item"],
    ["menu.removeAt past the end", (b) => b.menu.removeAt(8, 9), { "plugin:menu|remove_at": null }, null],
    ["menu.get", (b) => b.menu.get(8, "export"), { "plugin:menu|get": { rid: 10, id: "export", kind: "submenu" } }, { rid: 10, id: "export", kind: "submenu" }, "submenu"],
    ["menu.get, none", (b) => b.menu.get(8, "none"), { "plugin:menu|get": null }, null],
    ["menu.setAsAppMenu, replacing one", (b) => b.menu.setAsAppMenu(8), { "plugin:menu|set_as_app_menu": { rid: 2, id: "old" } }, { rid: 2, id: "old", kind: "menu" }, "menu"],
    ["menu.setAsWindowMenu, replacing none", (b) => b.menu.setAsWindowMenu(8), { "plugin:menu|set_as_window_menu": null }, null],
    ["menu.isChecked", (b) => b.menu.isChecked(9), { "plugin:menu|is_checked": true }, true],
    ["tray.new", (b) => b.tray.new(), { "plugin:tray|new": { rid: 13, id: "tray-13" } }, { rid: 13, id: "tray-13" }, "tray"],
    ["tray.getById", (b) => b.tray.getById("status"), { "plugin:tray|get_by_id": 11 }, { rid: 11, id: "status" }, "tray"],
    ["tray.getById, none", (b) => b.tray.getById("status"), { "plugin:tray|get_by_id": null }, null],
    ["tray.removeById", (b) => b.tray.removeById("status"), { "plugin:tray|remove_by_id": false }, false],
  ];
  const METHODS = {
    menu: ["append", "close", "get", "insert", "items", "popup", "prepend", "remove", "removeAt", "setAsAppMenu", "setAsWindowMenu"],
    item: ["close", "isChecked", "isEnabled", "setAccelerator", "setChecked", "setEnabled", "setIcon", "setText", "text"],
    tray: [
      "close",
      "setIcon",
      "setIconAsTemplate",
      "setIconWithAsTemplate",
      "setMenu",
      "setShowMenuOnLeftClick",
      "setTempDirPath",
      "setTitle",
      "setTooltip",
      "setVisible",
    ],
  };
  METHODS.submenu = [...METHODS.item, ...METHODS.menu, "setAsHelpMenuForNsapp", "setAsWindowsMenuForNsapp"]
    .filter((m, i, all) => all.indexOf(m) === i && m !== "setAsAppMenu" && m !== "setAsWindowMenu")
    .sort();
  const methodsOf = (object) => {
    const names = [];
    for (const key in object) if (typeof object[key] === "function") names.push(key);
    return names.sort();
  };
  for (const [name, call, replies, want, methods] of RESULTS) {
    test(`result of ${name}`, async () => {
      const page = shellPage({ fetch: answering(replies) });
      const got = await call(page.window.__TAVERIX__);
      assert.deepEqual(plain(got), want);
      if (methods === undefined) return;
      assert.ok(Object.isFrozen(got));
      assert.deepEqual(methodsOf(got), Array.isArray(methods) ? methods : METHODS[methods]);
    });
  }

  test("menu.items: each entry as an object of its kind", async () => {
    const { bridge } = await pageWithObjects();
    const entries = await bridge.menu.items(8);
    assert.deepEqual(plain(entries), MAKING["plugin:menu|items"]);
    assert.deepEqual([...entries].map(methodsOf), [METHODS.item, METHODS.submenu, METHODS.item]);
  });

  test("an object's rid cannot be changed, and its methods are shared", async () => {
    const { page, objects } = await pageWithObjects();
    assert.throws(() => page.run('"use strict"; (o) => { o.rid = 1; }')(objects.item), { name: "TypeError" });
    const [, , wrap] = await page.window.__TAVERIX__.menu.items(8);
    assert.equal(wrap.setText, objects.item.setText);
    // A page that replaces a wrapper on the bridge global does not change what methods call.
    page.window.__TAVERIX__.menu.setText = () => Promise.resolve("replaced");
    assert.equal(await objects.item.setText("x"), "answer");
  });
});

describe("binary data", () => {
  const byteCases = [
    ["empty", []],
    ["one byte", [0]],
    ["two bytes", [1, 255]],
    ["three bytes", [251, 0, 127]],
    ["every byte value", Array.from({ length: 256 }, (_, i) => i)],
    ["more than one slice of text", Array.from({ length: 100003 }, (_, i) => (i * 7919) % 256)],
  ];
  for (const [name, bytes] of byteCases) {
    test(`base64 both ways: ${name}`, async () => {
      const base64 = Buffer.from(bytes).toString("base64");
      const page = shellPage({ fetch: answering({ "plugin:image|rgba": base64 }) });
      const { image } = page.window.__TAVERIX__;
      await image.fromBytes(new Uint8Array(bytes));
      assert.equal(JSON.parse(page.fetch.calls[0].init.body).bytes, base64);
      const back = await image.rgba(1);
      assert.equal(Object.prototype.toString.call(back), "[object Uint8Array]");
      assert.deepEqual(Array.from(back), bytes);
    });
  }

  // The bytes of a view, not of its whole buffer.
  const buffer = new Uint8Array([9, 1, 2, 3, 9]).buffer;
  const views = [
    ["a Uint8Array over part of a buffer", new Uint8Array(buffer, 1, 3), "AQID"],
    ["a DataView", new DataView(buffer, 1, 3), "AQID"],
    ["an ArrayBuffer", buffer, "CQECAwk="],
    ["a Uint8ClampedArray", new Uint8ClampedArray([255, 0, 0, 255]), "/wAA/w=="],
    ["a Uint16Array (its bytes)", new Uint16Array([0x0201]), Buffer.from(new Uint16Array([0x0201]).buffer).toString("base64")],
    ["base64 text, as it is", "AQID", "AQID"],
    ["anything else, as it is, for the app to refuse", [1, 2, 3], [1, 2, 3]],
  ];
  for (const [name, data, sent] of views) {
    test(`sent: ${name}`, async () => {
      const page = shellPage({ fetch: answering({}) });
      await page.window.__TAVERIX__.image.new(data, 1, 1);
      assert.deepEqual(JSON.parse(page.fetch.calls[0].init.body).rgba, sent);
    });
  }

  const badReplies = [
    ["a length that is not a multiple of 4", "AQI", "the reply is not base64: its length (3) is not a multiple of 4"],
    ["a character outside the alphabet", "AQ-D", "the reply is not base64: a bad character at offset 2"],
    ["padding in the middle", "A=AA", "the reply is not base64: a bad character at offset 1"],
    ["three padding signs", "A===", "the reply is not base64: a bad character at offset 1"],
    ["a character beyond Latin-1", "AQI\u0100", "the reply is not base64: a bad character at offset 3"],
  ];
  for (const [name, reply, error] of badReplies) {
    test(`a reply of rgba that is not base64: ${name}`, async () => {
      const page = shellPage({ fetch: answering({ "plugin:image|rgba": reply }) });
      await assert.rejects(page.window.__TAVERIX__.image.rgba(1), (e) => e === error);
    });
  }
});

describe("bad input to the resource wrappers", () => {
  const cycle = { text: "loop" };
  cycle.items = [cycle];
  const throwing = {
    get text() {
      throw new Error("text is not ready");
    },
  };
  const cases = [
    ["menu.new(a string)", (b) => b.menu.new("File"), "arguments of plugin:menu|new cannot be sent: options must be an object, got string"],
    ["menu.new(a list)", (b) => b.menu.new([{ text: "x" }]), "arguments of plugin:menu|new cannot be sent: options must be an object, got an array"],
    ["tray.new(a number)", (b) => b.tray.new(3), "arguments of plugin:tray|new cannot be sent: options must be an object, got number"],
    ["a getter that throws", (b) => b.menu.append(8, [throwing]), "arguments of plugin:menu|append cannot be sent: text is not ready"],
    ["a description that holds itself", (b) => b.menu.new(cycle), /^arguments of plugin:menu\|new cannot be sent: /],
    ["a BigInt rid", (b) => b.resources.close(1n), /^arguments of plugin:resources\|close cannot be sent: /],
    ["menu.onAction without a function", (b) => b.menu.onAction("open"), "menu.onAction: the handler must be a function"],
    ["tray.onEvent without a function", (b) => b.tray.onEvent(), "tray.onEvent: the handler must be a function"],
  ];
  for (const [name, call, error] of cases) {
    test(name, async () => {
      const page = shellPage({ fetch: answering({}) });
      const got = await outcome(call(page.window.__TAVERIX__));
      assert.equal(typeof got.rejected, "string", JSON.stringify(got));
      if (error instanceof RegExp) assert.match(got.rejected, error);
      else assert.equal(got.rejected, error);
      assert.equal(page.fetch.calls.length, 0);
    });
  }

  test("a refusal of the app reaches the page as its text", async () => {
    const page = shellPage({ fetch: fakeFetch(reply(400, "resource id 5 is invalid")) });
    const { menu, image } = page.window.__TAVERIX__;
    await assert.rejects(menu.items(5), (e) => e === "resource id 5 is invalid");
    await assert.rejects(image.rgba(5), (e) => e === "resource id 5 is invalid");
    await assert.rejects(menu.new({}), (e) => e === "resource id 5 is invalid");
  });
});

describe("menu and tray events", () => {
  const cases = [
    ["menu.onAction", (b, h) => b.menu.onAction(h), "menu", "export"],
    ["tray.onEvent", (b, h) => b.tray.onEvent(h), "tray", { id: "status", kind: "click", button: "Left", position: { x: 5, y: 6 } }],
  ];
  for (const [name, listen, event, payload] of cases) {
    test(`${name}: the handler gets the payload; unlisten ends it`, async () => {
      const fetch = fakeFetch((url) => new Response(url.endsWith("%7Clisten") ? "4" : "null", { status: 200 }));
      const page = shellPage({ fetch });
      const seen = [];
      const unlisten = await listen(page.window.__TAVERIX__, (p) => seen.push(p));
      const sent = JSON.parse(fetch.calls[0].init.body);
      assert.equal(sent.event, event);
      assert.equal(page.internals.runCallback(sent.handler, { event, id: 4, payload }), true);
      assert.deepEqual(plain(seen), [payload]);
      await unlisten();
      assert.deepEqual(JSON.parse(fetch.calls[1].init.body), { event, eventId: 4 });
      assert.equal(page.internals.runCallback(sent.handler, { event, id: 4, payload }), false);
    });
  }
});
