"use strict";
// The notification service's page script (notification/js/service.js), the
// notification module's page library (notification/js/module.js), and the
// whole stack of document-start scripts with the bridge script last.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { fakeInvoke, makePage, plain, settle, unhandledRejections } = require("./harness.js");

const GRANTED = "plugin:notification|is_permission_granted";
const REQUEST = "plugin:notification|request_permission";
const NOTIFY = "plugin:notification|notify";
const DESKTOP = { [GRANTED]: true, [REQUEST]: "granted", [NOTIFY]: null };

const LABELS =
  "Object.defineProperty(window.__TAVERIX_INTERNALS__, 'metadata', {value: " +
  '{"currentWebview":{"label":"main","windowLabel":"main"},"currentWindow":{"label":"main"}}});';

const refusal = (command) => `Command ${command} not allowed by ACL`;
const refused = (command) => () => Promise.reject(refusal(command));

function deferred() {
  let resolve;
  const promise = new Promise((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

// A page with only the shell's namespace and a fake invoke in it, then the
// service script, wrapped as the shell adds module scripts.
function servicePage(replies = DESKTOP) {
  const invoke = fakeInvoke(replies);
  const page = makePage();
  page.load("shell/js/namespace.js");
  Object.defineProperty(page.window.__TAVERIX_INTERNALS__, "invoke", { value: invoke });
  page.load("notification/js/service.js", { wrap: true });
  return { page, invoke };
}

describe("service script", () => {
  test("replaces Notification and asks once whether permission is granted", async () => {
    const { page, invoke } = servicePage();
    const N = page.window.Notification;
    assert.equal(typeof N, "function");
    assert.deepEqual(invoke.commands(), [GRANTED]);
    assert.equal(N.permission, "default");
    await settle();
    assert.equal(N.permission, "granted");
    assert.deepEqual(invoke.commands(), [GRANTED]);
  });

  // The fault this guards: the reply used to be stored into
  // window.Notification.permission, which by then is another script's
  // getter-only property, and the page got an unhandled rejection.
  const replacements = [
    ["the bridge script's Notification", (page) => page.load("scripts/notification-bridge.js")],
    [
      "a Notification whose permission records stores",
      (page) => {
        page.stores = [];
        page.window.Notification = function Other() {};
        Object.defineProperty(page.window.Notification, "permission", {
          get: () => "default",
          set: (v) => page.stores.push(v),
        });
      },
    ],
    ["a frozen Notification", (page) => (page.window.Notification = Object.freeze(function Frozen() {}))],
    ["no Notification at all", (page) => delete page.window.Notification],
  ];
  for (const [name, replace] of replacements) {
    test(`reply arriving after ${name}: nothing stored, no unhandled rejection`, async () => {
      const reply = deferred();
      let page;
      let before;
      const unhandled = await unhandledRejections(async () => {
        ({ page } = servicePage({ ...DESKTOP, [GRANTED]: () => reply.promise }));
        page.window.__TAVERIX__ = { core: { invoke: fakeInvoke(DESKTOP) } };
        replace(page);
        before = page.window.Notification;
        reply.resolve(true);
        await settle();
      });
      assert.deepEqual(unhandled, []);
      assert.equal(page.window.Notification, before);
      assert.deepEqual(page.stores ?? [], []);
    });
  }

  const failing = [
    ["is_permission_granted refused", { ...DESKTOP, [GRANTED]: refused(GRANTED) }],
    ["notify refused", { ...DESKTOP, [NOTIFY]: refused(NOTIFY) }],
  ];
  for (const [name, replies] of failing) {
    test(`${name}: swallowed`, async () => {
      let page;
      const unhandled = await unhandledRejections(async () => {
        ({ page } = servicePage(replies));
        new page.window.Notification("x", { body: "y" });
      });
      assert.deepEqual(unhandled, []);
      assert.equal(page.window.Notification.permission, name.startsWith("is_") ? "default" : "granted");
    });
  }

  test("construction sends one notify with title and body", () => {
    const { page, invoke } = servicePage();
    const n = new page.window.Notification("Hi", { body: "There" });
    assert.equal(n.title, "Hi");
    assert.deepEqual(plain(invoke.calls.slice(1)), [[NOTIFY, { options: { title: "Hi", body: "There" } }]]);
    assert.throws(() => page.run('Notification("x")'), { name: "TypeError" });
    assert.equal(invoke.calls.length, 2);
  });

  test("requestPermission asks the service and keeps its answer", async () => {
    const { page, invoke } = servicePage({ ...DESKTOP, [GRANTED]: false, [REQUEST]: "denied" });
    const got = [];
    assert.equal(await page.window.Notification.requestPermission((s) => got.push(s)), "denied");
    await settle();
    assert.deepEqual(got, ["denied"]);
    assert.equal(page.window.Notification.permission, "denied");
    assert.deepEqual(invoke.commands(), [GRANTED, REQUEST]);
  });

  test("does nothing without the shell's channel", () => {
    const page = makePage({ Notification: function Previous() {} });
    const previous = page.window.Notification;
    page.load("notification/js/service.js", { wrap: true });
    assert.equal(page.window.Notification, previous);
  });
});

describe("module library", () => {
  test("does nothing without the bridge global", () => {
    const page = makePage();
    page.load("notification/js/module.js");
    assert.equal(page.window.__TAVERIX__, undefined);
    assert.deepEqual(Object.keys(page.window).filter((k) => k.startsWith("__")), []);
  });

  test("adds notification: each function goes where it should", async () => {
    const invoke = fakeInvoke(DESKTOP);
    const page = makePage();
    const constructed = [];
    page.window.Notification = function Spy(title, options) {
      constructed.push([title, options]);
    };
    page.window.Notification.requestPermission = () => Promise.resolve("from Notification");
    page.window.__TAVERIX__ = { core: { invoke } };
    page.load("notification/js/module.js");
    const { notification } = page.window.__TAVERIX__;
    assert.deepEqual(Object.keys(notification), ["isPermissionGranted", "requestPermission", "sendNotification"]);

    assert.equal(await notification.isPermissionGranted(), true);
    assert.deepEqual(invoke.commands(), [GRANTED]);
    assert.equal(await notification.requestPermission(), "from Notification");

    const options = { title: "T", body: "B" };
    notification.sendNotification(options);
    notification.sendNotification("only a title");
    assert.equal(constructed[0][0], "T");
    assert.equal(constructed[0][1], options);
    assert.equal(constructed[1][0], "only a title");
    assert.deepEqual(invoke.commands(), [GRANTED]);
  });

  test("a global without core: isPermissionGranted rejects with a text", async () => {
    const page = makePage();
    page.window.__TAVERIX__ = {};
    page.load("notification/js/module.js");
    await assert.rejects(page.window.__TAVERIX__.notification.isPermissionGranted(), (e) => typeof e === "string");
  });
});

// Every document-start script in the shell's order, over a fake fetch that
// plays the native side.
function fullPage(answer) {
  const fetches = [];
  const fetch = async (url, init) => {
    // The command, without the query that names the call.
    const command = decodeURIComponent(url.slice("taverix-ipc://localhost/".length).split("?")[0]);
    fetches.push({ command, args: JSON.parse(init.body) });
    const [status, body] = answer(command);
    return new Response(body, { status });
  };
  const page = makePage({ fetch, Notification: function PageDefault() {} });
  page.load("shell/js/namespace.js");
  page.load("shell/js/channel.js");
  page.run(LABELS);
  page.load("shell/js/core.js");
  page.load("notification/js/service.js", { wrap: true });
  page.load("shell/js/api.js");
  page.load("notification/js/module.js");
  page.load("scripts/notification-bridge.js");
  page.fetches = fetches;
  page.commands = () => fetches.map((f) => f.command);
  return page;
}

describe("all document-start scripts", () => {
  test("inside the app: one notify per construction, permission granted, no unhandled rejection", async () => {
    const replies = { [GRANTED]: "true", [REQUEST]: '"granted"', [NOTIFY]: "null" };
    let page;
    const unhandled = await unhandledRejections(async () => {
      page = fullPage((command) => [200, replies[command]]);
      assert.equal(page.run("Notification.permission"), "default");
      await settle();
      assert.equal(page.run("Notification.permission"), "granted");
      page.run('new Notification("Hi", { body: "There" })');
      page.run('__TAVERIX__.notification.sendNotification({ title: "a", body: "b" })');
      assert.equal(await page.run("Notification.requestPermission()"), "granted");
      await settle();
    });
    assert.deepEqual(unhandled, []);
    // One is_permission_granted from the service script, one from the bridge.
    assert.deepEqual(page.commands(), [GRANTED, GRANTED, NOTIFY, NOTIFY, REQUEST]);
    assert.deepEqual(page.fetches[2].args, { options: { title: "Hi", body: "There" } });
    assert.deepEqual(page.fetches[3].args, { options: { title: "a", body: "b" } });
    assert.equal(page.run("Notification.maxActions"), 0);
  });

  test("an origin outside the grant: replaced, default, requestPermission rejects", async () => {
    const refuse = (command) => [403, refusal(command)];
    let page;
    const unhandled = await unhandledRejections(async () => {
      page = fullPage(refuse);
      await settle();
      assert.equal(page.run("Notification.permission"), "default");
      await assert.rejects(page.run("Notification.requestPermission()"), (e) => e === refusal(REQUEST));
      page.run('new Notification("x")');
      await settle();
    });
    assert.equal(page.run("Notification.permission"), "default");
    assert.equal(typeof page.run("Notification.requestPermission"), "function");
    // Only the bridge's un-awaited notify is left unhandled.
    assert.deepEqual(unhandled, [refusal(NOTIFY)]);
  });
});
