"use strict";
// The test double of the bridge global (sdk/testing/fake-bridge.js): the
// grant it answers by is the reference's, its refusals are the app's texts,
// events and notification permission states reach the page's own listeners
// and Notification, and every call is recorded. (tests/e2e/double.test.mjs
// compares it with the real app.)

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { describe, test } = require("node:test");

const { installFakeBridge, GRANTED, NOT_IMPLEMENTED } = require("../../sdk/testing/fake-bridge.js");

const ROOT = path.resolve(__dirname, "..", "..");
const settled = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));

function page(options) {
  const window = {};
  const fake = installFakeBridge(window, options);
  return { window, fake, bridge: window.__TAVERIX__ };
}

test("it grants what the reference's table lists, and answers what the table says answers", () => {
  const text = fs.readFileSync(path.join(ROOT, "docs", "commands.md"), "utf8");
  const rows = [...text.matchAll(/^\| `(\w+)` \| `(\w+)` \| (answers|not found) \|$/gm)].map((m) => m.slice(1));
  assert.ok(rows.length >= 100, `${rows.length} rows in the table`);
  const granted = Object.entries(GRANTED).flatMap(([module, names]) => names.map((n) => `${module}|${n}`)).sort();
  assert.deepEqual(granted, rows.map(([m, c]) => `${m}|${c}`).sort());
  assert.deepEqual([...NOT_IMPLEMENTED].sort(), rows.filter((r) => r[2] === "not found").map(([m, c]) => `${m}|${c}`).sort());
});

describe("refusals, with the app's texts", () => {
  const CASES = [
    ["a command the grant lacks", (b) => b.core.invoke("plugin:window|close"), "Command plugin:window|close not allowed by ACL"],
    ["no module", (b) => b.core.invoke("close"), "Command close not allowed by ACL"],
    ["a granted command the app does not implement", (b) => b.core.invoke("plugin:notification|show"), "Command show not found"],
    ["an empty command", (b) => b.core.invoke(""), "invalid command: expected a non-empty string, got an empty string"],
    ["no command", (b) => b.core.invoke(), "invalid command: expected a non-empty string, got undefined"],
    ["arguments that cannot be sent", (b) => b.core.invoke("plugin:app|name", { n: 1n }), /^arguments of plugin:app\|name cannot be sent: /],
    ["a body over 1 MiB", (b) => b.core.invoke("plugin:app|name", { x: "a".repeat(1048576) }), "bridge call body is larger than 1048576 bytes"],
    ["a missing key", (b) => b.path.basename(), "invalid args `path` for command `basename`: missing required key"],
    ["a wrong type", (b) => b.window.title(5), "invalid args `label` for command `title`: expected a string, got number"],
    ["null for the app's listeners", (b) => b.core.invoke("plugin:app|register_listener", { event: null, handler: 1 }),
      "invalid args `event` for command `register_listener`: expected a string, got null"],
    ["a list element", (b) => b.core.invoke("plugin:path|join", { paths: ["a", 1] }),
      "invalid args `paths` for command `join`: expected an array of strings, got number at index 1"],
    ["a fraction for an integer", (b) => b.core.invoke("plugin:event|unlisten", { event: "x", eventId: 1.5 }),
      "invalid args `eventId` for command `unlisten`: expected an integer, got number"],
    ["a bad event name", (b) => b.event.emit("bad name!"),
      "invalid args `event` for command `emit`: event names may hold only letters, digits, `-`, `/`, `:` and `_`, and at least one"],
    ["an unknown window", (b) => b.window.innerSize("nope"), "window `nope` not found"],
    ["an unknown web view", (b) => b.webview.webviewSize("nope"), "webview `nope` not found"],
    ["an unknown folder", (b) => b.core.invoke("plugin:path|resolve_directory", { directory: "secrets" }),
      "invalid args `directory` for command `resolve_directory`: unknown directory `secrets`"],
    ["a folder the desktop lacks", (b) => b.path.resolveDirectory("picture"), "directory picture is not available"],
    ["a path out of the folder", (b) => b.path.resolveDirectory("appData", "../x"),
      "invalid args `path` for command `resolve_directory`: must be a relative path without `..`"],
    ["a rid of nothing", (b) => b.resources.close(987654), "resource id 987654 is invalid"],
    ["a handler that is no function", (b) => b.event.listen("x", 1), "event.listen: the handler must be a function"],
    ["this platform's refusal", (b) => b.window.activityName(), "activity_name is not supported on this platform"],
  ];
  for (const [name, call, error] of CASES) {
    test(name, async () => {
      const { bridge } = page();
      const outcome = await settled(call(bridge));
      assert.equal(outcome.ok, false, `resolved with ${JSON.stringify(outcome.value)}`);
      assert.equal(typeof outcome.error, "string", "a refusal is a string");
      if (error instanceof RegExp) assert.match(outcome.error, error);
      else assert.equal(outcome.error, error);
    });
  }

  test("a page of another origin is refused every command; a subdomain's is not", async () => {
    const foreign = page({ origin: "https://foreign.example" });
    assert.deepEqual(await settled(foreign.bridge.app.getName()), { ok: false, error: "Command plugin:app|name not allowed by ACL" });
    const sub = page({ origin: "https://eu.taverix.com" });
    assert.deepEqual(await settled(sub.bridge.app.getName()), { ok: true, value: "Taverix" });
  });
});

test("answers have the app's shapes, and every call is recorded as JSON carried it", async () => {
  const { bridge, fake } = page({ home: "/home/ana", window: { title: "Orders" } });
  assert.equal(await bridge.window.title(), "Orders");
  assert.deepEqual(await bridge.window.innerSize(), { width: 1240, height: 840 });
  assert.deepEqual(await bridge.webview.getAllWebviews(), [{ label: "main", windowLabel: "main" }]);
  assert.equal(await bridge.path.resolveDirectory("download", "a.csv"), "/home/ana/Downloads/a.csv");
  assert.equal(await bridge.app.getBundleType(), null);
  const menu = await bridge.menu.new({ items: [] });
  assert.equal(typeof menu.rid, "number");
  assert.equal(menu.kind, "menu");
  const image = await bridge.image.new(new Uint8Array(16), 2, 2);
  assert.deepEqual(await image.size(), { width: 2, height: 2 });
  assert.equal(await bridge.resources.close(image), null);
  assert.deepEqual(await settled(image.size()), { ok: false, error: `resource id ${image.rid} is invalid` });
  // The app's page scripts ask for the notification permission at load, as in the app.
  const asked = fake.calls.filter((c) => c.command.startsWith("plugin:notification|")).map((c) => c.command);
  assert.deepEqual([...new Set(asked)], ["plugin:notification|is_permission_granted"]);
  const pageCalls = fake.calls.filter((c) => !c.command.startsWith("plugin:notification|"));
  assert.deepEqual(pageCalls.slice(0, 2), [
    { command: "plugin:window|title", args: {} },
    { command: "plugin:window|inner_size", args: {} },
  ]);
  assert.deepEqual(pageCalls.at(-1), { command: "plugin:image|size", args: { rid: image.rid } });
});

test("a test emits events to the page's listeners; a page's own emit reaches them too, null without a payload", async () => {
  const { bridge, fake } = page();
  const heard = [];
  const stop = await bridge.event.listen("orders/changed", (e) => heard.push([e.event, e.payload]));
  await bridge.event.listen("window:blur", (e) => heard.push([e.event, e.payload]));
  await bridge.event.listen("other", (e) => heard.push([e.event, e.payload]), { target: "elsewhere" });
  fake.emit("orders/changed", { count: 2 });
  fake.emit("window:blur", null, { target: "main" });
  fake.emit("other", 1, { target: "main" }); // not the listener's target
  await bridge.event.emit("orders/changed");
  await bridge.event.emitTo("elsewhere", "other", 2);
  await fake.settle();
  assert.deepEqual(heard, [["orders/changed", { count: 2 }], ["window:blur", null], ["orders/changed", null], ["other", 2]]);
  assert.deepEqual(fake.listeners().map((l) => l.event), ["orders/changed", "window:blur", "other"]);
  await stop();
  fake.emit("orders/changed", 3);
  await fake.settle();
  assert.equal(heard.length, 4, "nothing after unlisten");
});

test("notification permission states, and the notifications the page sends", async () => {
  const { window, bridge, fake } = page({ permission: "default" });
  assert.equal(await bridge.notification.isPermissionGranted(), false);
  assert.equal(await window.Notification.requestPermission(), "default");
  fake.setPermission("granted");
  assert.equal(await bridge.notification.isPermissionGranted(), true);
  assert.equal(await window.Notification.requestPermission(), "granted");
  assert.equal(window.Notification.permission, "granted");
  fake.setPermission("denied");
  assert.equal(await bridge.notification.requestPermission(), "denied");
  bridge.notification.sendNotification({ title: "Shipped", body: "Order 7" });
  new window.Notification("Plain");
  await fake.settle();
  assert.deepEqual(fake.notifications, [{ title: "Shipped", body: "Order 7" }, { title: "Plain", body: "" }]);
  assert.throws(() => fake.setPermission("maybe"), /not a permission state: maybe/);
});

test("bad set-up is refused clearly: a second bridge on one object, an unknown permission state", () => {
  const window = {};
  installFakeBridge(window);
  assert.throws(() => installFakeBridge(window), /already has a bridge/);
  assert.throws(() => installFakeBridge({}, { permission: "yes" }), /not a permission state: yes/);
});

test("answers a test gives replace the double's, as values or functions of the arguments", async () => {
  const { bridge } = page({
    answers: {
      "plugin:window|is_maximized": true,
      "plugin:path|basename": (args) => `base of ${args.path}`,
    },
  });
  assert.equal(await bridge.window.isMaximized(), true);
  assert.equal(await bridge.path.basename("/a/b"), "base of /a/b");
  // The grant still decides first.
  assert.equal((await settled(bridge.core.invoke("plugin:window|close"))).error, "Command plugin:window|close not allowed by ACL");
});
