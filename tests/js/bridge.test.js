"use strict";
// The notification bridge script (scripts/notification-bridge.js) in a fake
// page: readiness loop, set-up, the page-facing Notification and failures.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const {
  advance,
  fakeInvoke,
  fakeTimers,
  makePage,
  plain,
  rejectedUnobserved,
  settle,
  unhandledRejections,
} = require("./harness.js");

const BRIDGE = "scripts/notification-bridge.js";
const GRANTED = "plugin:notification|is_permission_granted";
const REQUEST = "plugin:notification|request_permission";
const NOTIFY = "plugin:notification|notify";

// The service's answers on the desktop.
const DESKTOP = { [GRANTED]: true, [REQUEST]: "granted", [NOTIFY]: null };

// The shell's refusal of a command for a page outside the grant.
const refusal = (command) => `Command ${command} not allowed by ACL`;
const refused = (command) => () => Promise.reject(refusal(command));

// What the page had before the bridge (the notification service's constructor).
function PreviousNotification() {}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A page with `bridge` as its bridge global (when given) and the bridge
// script run in it.
function bridgePage(bridge) {
  const page = makePage({ Notification: PreviousNotification });
  if (bridge !== undefined) page.window.__TAVERIX__ = bridge;
  page.load(BRIDGE);
  return page;
}

function desktopPage(replies = DESKTOP) {
  const invoke = fakeInvoke(replies);
  const page = bridgePage({ core: { invoke } });
  return { page, invoke, N: page.window.Notification };
}

const isBridge = (N) => N !== PreviousNotification && typeof N.requestPermission === "function";

describe("readiness", () => {
  // installAt: ms after document start at which the global appears (0: before
  // the script runs; null: never). replacedAt: first moment the page sees
  // the bridge's Notification (null: never).
  const cases = [
    { name: "present at document start", installAt: 0, replacedAt: 0, checks: 1, timers: 0 },
    { name: "installed after 3 s", installAt: 3010, replacedAt: 3050, checks: 62, timers: 61 },
    { name: "installed at 7999 ms", installAt: 7999, replacedAt: 8000, checks: 161, timers: 160 },
    { name: "never installed", installAt: null, replacedAt: null, checks: 161, timers: 160 },
    // A global without `notification` or `core.invoke` is not ready.
    { name: "only an empty core", installAt: 0, global: { core: {} }, replacedAt: null, checks: 161, timers: 160 },
  ];

  for (const c of cases) {
    test(c.name, async (t) => {
      const timers = fakeTimers(t);
      const invoke = fakeInvoke(DESKTOP);
      const global = c.global ?? { core: { invoke } };
      let now = 0;
      let checks = 0;
      const page = makePage({ Notification: PreviousNotification });
      Object.defineProperty(page.window, "__TAVERIX__", {
        configurable: true,
        get() {
          checks += 1;
          return c.installAt !== null && now >= c.installAt ? global : undefined;
        },
      });
      page.load(BRIDGE);

      let replacedAt = isBridge(page.window.Notification) ? 0 : null;
      while (now < 20000) {
        now += 1;
        timers.tick(1);
        if (replacedAt === null && isBridge(page.window.Notification)) replacedAt = now;
      }
      assert.equal(replacedAt, c.replacedAt);
      assert.equal(checks, c.checks);
      assert.equal(page.timersStarted, c.timers);
      if (c.replacedAt === null) assert.equal(page.window.Notification, PreviousNotification);
      await settle();
      assert.deepEqual(invoke.commands(), c.replacedAt === null ? [] : [GRANTED]);
    });
  }
});

describe("bridge global with part of its members", () => {
  const module = (granted) => {
    const calls = [];
    return {
      calls,
      isPermissionGranted() {
        calls.push("isPermissionGranted");
        return Promise.resolve(granted);
      },
      requestPermission() {
        calls.push("requestPermission");
        return Promise.resolve("denied");
      },
      sendNotification() {
        calls.push("sendNotification");
      },
    };
  };

  test("only the notification module: permission from it, nothing sent", async () => {
    const notification = module(true);
    const page = bridgePage({ notification });
    const N = page.window.Notification;
    assert.ok(isBridge(N));
    await settle();
    assert.equal(N.permission, "granted");
    assert.equal(await N.requestPermission(), "granted");
    const n = new N("Hi", { body: "There" });
    assert.equal(n.title, "Hi");
    // Only isPermissionGranted of the module is ever used.
    assert.deepEqual(notification.calls, ["isPermissionGranted"]);
  });

  test("only the notification module answering false: requestPermission's default is kept", async () => {
    const page = bridgePage({ notification: module(false) });
    await settle();
    assert.equal(page.window.Notification.permission, "granted");
  });

  test("only core.invoke: permission from the command", async () => {
    const { N, invoke } = desktopPage();
    await settle();
    assert.deepEqual(invoke.commands(), [GRANTED]);
    assert.equal(N.permission, "granted");
  });

  test("both: the module is asked, not the command", async () => {
    const notification = module(true);
    const invoke = fakeInvoke(DESKTOP);
    bridgePage({ core: { invoke }, notification });
    await settle();
    assert.deepEqual(notification.calls, ["isPermissionGranted"]);
    assert.deepEqual(invoke.commands(), []);
  });

  test("core.invoke is called detached from core", async () => {
    const seen = [];
    const core = {
      invoke(command) {
        seen.push(this);
        return Promise.resolve(command === GRANTED ? true : null);
      },
    };
    const page = bridgePage({ core });
    new page.window.Notification("x");
    await settle();
    assert.deepEqual(seen, [undefined, undefined]);
  });
});

describe("constructor", () => {
  const titled = { toString: () => "obj" };
  // sent: the notify command's options; title/body: the instance's fields.
  const cases = [
    {
      name: '("Hi", {body: "There"})',
      args: ["Hi", { body: "There" }],
      sent: { title: "Hi", body: "There" },
      title: "Hi",
      body: "There",
    },
    { name: "()", args: [], sent: { title: "", body: "" }, title: undefined, body: "" },
    { name: "(42, {body: 0})", args: [42, { body: 0 }], sent: { title: "42", body: "" }, title: 42, body: "" },
    // The body goes out unchanged; the shell rejects it and nothing is shown.
    {
      name: '("x", {body: 5})',
      args: ["x", { body: 5 }],
      sent: { title: "x", body: 5 },
      title: "x",
      body: 5,
      rejects: true,
    },
    { name: '("x", "text")', args: ["x", "text"], sent: { title: "x", body: "" }, title: "x", body: "" },
    { name: "(null, null)", args: [null, null], sent: { title: "", body: "" }, title: null, body: "" },
    { name: "an object title", args: [titled, { body: "b" }], sent: { title: "obj", body: "b" }, title: titled, body: "b" },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const reply = rejectedUnobserved("invalid args `options` for command `notify`");
      const { N, invoke } = desktopPage({ ...DESKTOP, [NOTIFY]: () => (c.rejects ? reply : Promise.resolve(null)) });
      const n = new N(...c.args);
      const notify = invoke.calls.filter(([command]) => command === NOTIFY);
      assert.equal(notify.length, 1);
      assert.deepEqual(Object.keys(notify[0][1]), ["options"]);
      assert.deepEqual(Object.keys(notify[0][1].options), ["title", "body"]);
      assert.deepEqual(plain(notify[0][1].options), c.sent);
      assert.ok(n instanceof N);
      assert.deepEqual(Object.keys(n), ["title", "body", "onclick", "onclose", "onerror", "onshow"]);
      assert.equal(n.title, c.title);
      assert.equal(n.body, c.body);
      for (const handler of ["onclick", "onclose", "onerror", "onshow"]) assert.equal(n[handler], null);
      await settle();
      assert.equal(reply.observed, false);
    });
  }

  test("without new: sent, then a TypeError", () => {
    const { page, invoke } = desktopPage();
    assert.throws(() => page.run('Notification("x")'), { name: "TypeError" });
    assert.deepEqual(plain(invoke.calls.filter(([c]) => c === NOTIFY)), [[NOTIFY, { options: { title: "x", body: "" } }]]);
  });

  test("two constructions: two commands, in order", () => {
    const { N, invoke } = desktopPage();
    new N("one", { body: "1" });
    new N("two", { body: "2" });
    assert.deepEqual(
      invoke.calls.filter(([c]) => c === NOTIFY).map(([, args]) => args.options.title),
      ["one", "two"],
    );
  });

  test("sent whatever the permission state", async () => {
    const { N, invoke } = desktopPage({ ...DESKTOP, [GRANTED]: false, [REQUEST]: "denied" });
    await settle();
    assert.equal(N.permission, "denied");
    new N("still sent");
    assert.equal(invoke.commands().filter((c) => c === NOTIFY).length, 1);
  });

  test("no event handler is ever called", async () => {
    const { N } = desktopPage();
    const n = new N("x");
    const called = [];
    for (const handler of ["onclick", "onclose", "onerror", "onshow"]) n[handler] = () => called.push(handler);
    await settle();
    assert.deepEqual(called, []);
  });
});

describe("permission", () => {
  // refresh: isGranted false-like leads to requestPerm, whose answer is kept
  // unmapped.
  const both = [GRANTED, REQUEST];
  const cases = [
    { name: "granted", granted: true, request: undefined, after: "granted", commands: [GRANTED] },
    { name: "truthy non-boolean", granted: "yes", request: undefined, after: "granted", commands: [GRANTED] },
    { name: "not granted, request granted", granted: false, request: "granted", after: "granted", commands: both },
    { name: "not granted, request denied", granted: false, request: "denied", after: "denied", commands: both },
    { name: "not granted, request prompt (unmapped)", granted: null, request: "prompt", after: "prompt", commands: both },
  ];

  for (const c of cases) {
    test(`refresh: ${c.name}`, async () => {
      const granted = deferred();
      const request = deferred();
      const { N, invoke } = desktopPage({ [GRANTED]: () => granted.promise, [REQUEST]: () => request.promise });
      assert.equal(N.permission, "default");
      granted.resolve(c.granted);
      await settle();
      if (c.request === undefined) {
        assert.equal(N.permission, c.after);
      } else {
        assert.equal(N.permission, "default");
        request.resolve(c.request);
        await settle();
        assert.equal(N.permission, c.after);
      }
      assert.deepEqual(invoke.commands(), c.commands);
    });
  }

  const requests = [
    { reply: "granted", state: "granted" },
    { reply: "denied", state: "denied" },
    { reply: "default", state: "default" },
    { reply: "prompt", state: "granted" },
    { reply: undefined, state: "granted" },
    { reply: 0, state: "granted" },
  ];
  for (const r of requests) {
    for (const withCallback of [false, true]) {
      test(`requestPermission: ${String(r.reply)}${withCallback ? ", with a callback" : ""}`, async () => {
        const pending = () => new Promise(() => {});
        const { N, invoke } = desktopPage({ [GRANTED]: pending, [REQUEST]: () => Promise.resolve(r.reply) });
        const got = [];
        const p = withCallback ? N.requestPermission((state) => got.push(state)) : N.requestPermission();
        assert.equal(await p, r.state);
        await settle();
        assert.equal(N.permission, r.state);
        assert.deepEqual(got, withCallback ? [r.state] : []);
        assert.deepEqual(invoke.commands(), [GRANTED, REQUEST]);
      });
    }
  }

  test("requestPermission ignores a callback that is not a function", async () => {
    const { N } = desktopPage();
    assert.equal(await N.requestPermission("not a function"), "granted");
  });

  test("whichever reply comes last sets the state", async () => {
    const granted = deferred();
    const { N } = desktopPage({ [GRANTED]: () => granted.promise, [REQUEST]: "denied" });
    assert.equal(await N.requestPermission(), "denied");
    granted.resolve(true);
    await settle();
    assert.equal(N.permission, "granted");
  });

  test("assigning permission: TypeError in strict code, ignored in sloppy code", async () => {
    const { page, N } = desktopPage();
    await settle();
    assert.throws(() => page.run('"use strict"; Notification.permission = "denied";'), { name: "TypeError" });
    page.run('Notification.permission = "denied";');
    assert.equal(N.permission, "granted");
  });

  test("descriptors and members", () => {
    const { page, N } = desktopPage();
    const permission = Object.getOwnPropertyDescriptor(N, "permission");
    assert.equal(typeof permission.get, "function");
    assert.equal(permission.set, undefined);
    assert.equal(permission.configurable, true);
    assert.equal(permission.enumerable, false);
    assert.deepEqual(plain(Object.getOwnPropertyDescriptor(N, "maxActions")), {
      value: 0,
      writable: true,
      enumerable: true,
      configurable: true,
    });
    const installed = Object.getOwnPropertyDescriptor(page.window, "Notification");
    assert.equal(installed.value, N);
    assert.equal(installed.configurable, true);
    assert.equal(installed.writable, true);

    const n = new N("x");
    assert.equal(n.close(), undefined);
    assert.equal(n.addEventListener("show", () => {}), undefined);
    assert.equal(n.removeEventListener("show", () => {}), undefined);
    assert.equal(n.dispatchEvent({ type: "show" }), false);
    assert.deepEqual(Object.keys(N.prototype).sort(), ["addEventListener", "close", "dispatchEvent", "removeEventListener"]);
  });
});

describe("failures", () => {
  test("notify rejects: the constructor returns normally and the rejection is left to the page", async () => {
    const { N, invoke } = desktopPage({ ...DESKTOP, [NOTIFY]: refused(NOTIFY) });
    let n;
    const unhandled = await unhandledRejections(() => {
      n = new N("x", { body: "y" });
    });
    assert.equal(n.title, "x");
    assert.equal(invoke.commands().filter((c) => c === NOTIFY).length, 1);
    assert.deepEqual(unhandled, [refusal(NOTIFY)]);
  });

  test("notify throws synchronously: swallowed", () => {
    const { N } = desktopPage({
      ...DESKTOP,
      [NOTIFY]: () => {
        throw new Error("bridge gone");
      },
    });
    const n = new N("x", { body: "y" });
    assert.equal(n.body, "y");
  });

  // A refusal of the refresh commands is swallowed and leaves "default".
  const refreshCases = [
    { name: "is_permission_granted rejects", replies: { [GRANTED]: refused(GRANTED) } },
    { name: "request_permission rejects", replies: { [GRANTED]: false, [REQUEST]: refused(REQUEST) } },
  ];
  for (const c of refreshCases) {
    test(`refresh: ${c.name}`, async () => {
      let N;
      const unhandled = await unhandledRejections(() => {
        N = desktopPage(c.replies).N;
      });
      assert.deepEqual(unhandled, []);
      assert.equal(N.permission, "default");
      assert.ok(isBridge(N));
    });
  }

  for (const withCallback of [false, true]) {
    test(`requestPermission rejects${withCallback ? ", with a callback" : ""}`, async () => {
      const { N } = desktopPage({ ...DESKTOP, [REQUEST]: refused(REQUEST) });
      await settle();
      const called = [];
      await unhandledRejections(async () => {
        const p = withCallback ? N.requestPermission((s) => called.push(s)) : N.requestPermission();
        await assert.rejects(p, (error) => error === refusal(REQUEST));
      });
      assert.equal(N.permission, "granted");
      assert.deepEqual(called, []);
    });
  }

  test("is_permission_granted throws synchronously: set-up ends before the replacement", () => {
    const invoke = fakeInvoke({
      [GRANTED]: () => {
        throw new Error("no channel");
      },
    });
    const page = makePage({ Notification: PreviousNotification });
    page.window.__TAVERIX__ = { core: { invoke } };
    assert.throws(() => page.load(BRIDGE), { message: "no channel" });
    assert.equal(page.window.Notification, PreviousNotification);
  });

  test("defining window.Notification throws: assigned instead", async () => {
    const invoke = fakeInvoke(DESKTOP);
    const page = makePage();
    // Writable but not configurable: defineProperty with configurable: true throws.
    page.run(`Object.defineProperty(window, "Notification",
                { value: function Old() {}, writable: true, configurable: false });`);
    page.window.__TAVERIX__ = { core: { invoke } };
    page.load(BRIDGE);
    assert.ok(isBridge(page.window.Notification));
    await settle();
    assert.equal(page.window.Notification.permission, "granted");
  });

  test("defining and assigning both throw: the page keeps its Notification, refresh still runs", async () => {
    const invoke = fakeInvoke(DESKTOP);
    const page = makePage();
    page.run(`Object.defineProperty(window, "Notification",
                { value: function Old() {}, writable: false, configurable: false });`);
    const old = page.window.Notification;
    page.window.__TAVERIX__ = { core: { invoke } };
    assert.throws(() => page.load(BRIDGE), { name: "TypeError" });
    assert.equal(page.window.Notification, old);
    await settle();
    assert.deepEqual(invoke.commands(), [GRANTED]);
  });
});
