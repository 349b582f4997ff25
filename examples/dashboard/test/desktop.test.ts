// What the page asks of the app, against the package's test double: the
// same result shapes and refusals as the app, events emitted as the app (or
// another page) would send them.

import assert from "node:assert/strict";
import { test } from "node:test";

import {
  checkImages,
  NOTIFICATION_TITLE,
  notifyAtStart,
  pingAndHear,
  readWindow,
  TOLD,
  watchTheme,
  WindowWatch,
} from "../src/desktop.js";
import { callsOf, fakePage } from "./fake-page.js";

test("the window's starting values", async () => {
  const { t } = fakePage({ window: { innerSize: { width: 1240, height: 840 }, scaleFactor: 2, focused: false } });
  assert.deepEqual(await readWindow(t), { innerSize: { width: 1240, height: 840 }, scaleFactor: 2, focused: false });
});

test("window events are recorded with the time since the page began to listen, and told", async () => {
  const { t, fake } = fakePage();
  let now = 1000;
  const watch = new WindowWatch(() => now);
  const told: [string, unknown][] = [];
  const sizes: unknown[] = [];
  await watch.listen(t, (event, payload) => told.push([event, payload]), (size) => sizes.push(size));
  assert.deepEqual(fake.listeners().map((l) => l.event).sort(), ["window:blur", "window:focus", "window:moved", "window:resized"]);
  assert.deepEqual(watch.seen, [], "nothing at load");
  now = 1250;
  fake.emit("window:resized", { width: 800, height: 600 });
  fake.emit("window:blur");
  await fake.settle();
  assert.deepEqual(watch.seen, [
    { event: "window:resized", ms: 250, payload: { width: 800, height: 600 } },
    { event: "window:blur", ms: 250, payload: null },
  ]);
  assert.deepEqual(told, [["window:resized", { width: 800, height: 600 }], ["window:blur", null]]);
  assert.deepEqual(sizes, [{ width: 800, height: 600 }]);
  assert.equal(watch.elapsed, 250);
});

test(`past ${TOLD} window events the page records them without telling each`, async () => {
  const { t, fake } = fakePage();
  const watch = new WindowWatch();
  let told = 0;
  await watch.listen(t, () => void (told += 1), () => {});
  for (let i = 0; i < TOLD + 5; i++) fake.emit("window:moved", { x: i, y: 0 });
  await fake.settle();
  assert.equal(watch.seen.length, TOLD + 5);
  assert.equal(told, TOLD);
});

test("the theme is shown at start and each time the desktop changes it", async () => {
  const { t, fake } = fakePage({ window: { theme: "light" } });
  const shown: string[] = [];
  const changed: string[] = [];
  assert.equal(await watchTheme(t, (theme) => shown.push(theme), (theme) => changed.push(theme)), "light");
  fake.emit("window:theme-changed", "dark");
  await fake.settle();
  assert.deepEqual(shown, ["light", "dark"]);
  assert.deepEqual(changed, ["dark"]);
});

test("the page's event goes out and comes back to the page", async () => {
  const { t, fake } = fakePage();
  const heard: unknown[] = [];
  const ms = await pingAndHear(t, (payload) => heard.push(payload));
  assert.ok(ms >= 0 && ms < 1000, `${ms} ms`);
  assert.equal(heard.length, 1);
  const [emitted] = callsOf(fake, "plugin:event|emit");
  assert.deepEqual(heard[0], emitted?.["payload"]);
  assert.equal(emitted?.["event"], "demo/ping");
  // Later pings (the Demo menu's, the button's) are heard too.
  fake.emit("demo/ping", { at: 5 });
  await fake.settle();
  assert.deepEqual(heard[1], { at: 5 });
});

test("a page event that never comes back fails in time", async () => {
  const { t } = fakePage({ answers: { "plugin:event|emit": null } }); // emitted to no one
  await assert.rejects(pingAndHear(t, () => {}, 50), (reason: unknown) => reason === "demo/ping not heard within 0.05 s");
});

test("a refused emit fails with the app's text", async () => {
  const { t } = fakePage({ answers: { "plugin:event|emit": () => Promise.reject("Command plugin:event|emit not allowed by ACL") } });
  await assert.rejects(pingAndHear(t, () => {}, 1000), (reason: unknown) => reason === "Command plugin:event|emit not allowed by ACL");
});

test("the notification at start is sent whatever the permission, which the step tells", async () => {
  for (const permission of ["granted", "denied"] as const) {
    const { t, fake } = fakePage({ permission });
    assert.equal(await notifyAtStart(t), `sent (permission ${permission})`);
    await fake.settle();
    assert.deepEqual(fake.notifications, [{ title: NOTIFICATION_TITLE, body: "The demo dashboard is running" }]);
  }
});

test("a page of another site is refused the bridge, as the app refuses it", async () => {
  const { t } = fakePage({ origin: "https://elsewhere.example" });
  await assert.rejects(readWindow(t), (reason: unknown) => reason === "Command plugin:window|inner_size not allowed by ACL");
});

// RGBA pixels as the app hands them back: base64 text.
const base64 = (bytes: Uint8Array): string => btoa(String.fromCharCode(...bytes));

test("images: the pixels come back as they went, the PNG's size is read and the PNG closed", async () => {
  const pixels = new Uint8ClampedArray(2 * 2 * 4).map((_, i) => i * 7);
  const { t, fake } = fakePage({
    answers: { "plugin:image|rgba": base64(new Uint8Array(pixels)), "plugin:image|size": { width: 48, height: 48 } },
  });
  const check = await checkImages(t, pixels, 2, 2, new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer);
  assert.equal(check.pixelsBack, true);
  assert.deepEqual(check.pngSize, { width: 48, height: 48 });
  const [made] = callsOf(fake, "plugin:image|new");
  assert.deepEqual(made, { rgba: base64(new Uint8Array(pixels)), width: 2, height: 2 });
  const [decoded] = callsOf(fake, "plugin:image|from_bytes");
  assert.equal(decoded?.["bytes"], "iVBORw==");
  // The PNG's image is closed; the icon, which the tray icon uses, stays.
  const closed = callsOf(fake, "plugin:resources|close").map((args) => args?.["rid"]);
  assert.equal(closed.length, 1);
  assert.notEqual(closed[0], check.icon.rid);
});

test("images: pixels that come back changed are told", async () => {
  const pixels = new Uint8ClampedArray(4).fill(200);
  const { t } = fakePage({ answers: { "plugin:image|rgba": base64(new Uint8Array([200, 200, 200, 0])), "plugin:image|size": { width: 1, height: 1 } } });
  assert.equal((await checkImages(t, pixels, 1, 1, new ArrayBuffer(8))).pixelsBack, false);
});
