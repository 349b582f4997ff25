// Web notifications of the dashboard as native desktop notifications: the
// real app in a real window, its pages on HTTPS origins served on loopback,
// and the notify-recorder as the desktop's notification server on the test's
// private session bus (or no server at all, or one that never answers).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const APP_ID = 'com.taverix.desktop';

// What the page's first inline script reports: the permission it reads and
// whose Notification it has.
const EARLY = 'return { permission: Notification.permission, kind: notificationKind(window.Notification) };';

// Starts the app on a driven dashboard; resolves once the page has said hello.
async function openDriven({ early = EARLY, head = '', body = '' } = {}) {
  const driven = new DrivenPages(h.web);
  driven.serve(DASHBOARD_URL, { early, head, body });
  const app = h.launchApp();
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the app ended (${signal ?? `status ${code}`})\n${app.output()}`);
  });
  ended.catch(() => {});
  const page = await Promise.race([driven.nextPage(), ended]);
  return { app, page, driven };
}

// Polls the recorder's log until a notification with this summary is in it;
// resolves with every notification logged so far.
async function waitForSummary(recorder, summary, waitMs = 20000) {
  const deadline = Date.now() + waitMs;
  for (;;) {
    const seen = recorder.notifications();
    if (seen.some((n) => n.summary === summary)) return seen;
    if (Date.now() > deadline) {
      throw new Error(`no notification "${summary}" within ${waitMs} ms; got ${JSON.stringify(seen.map((n) => n.summary))}`);
    }
    await sleep(50);
  }
}

// One more notification from the page, a marker: once the server has it,
// whatever the page sent before has been handled. Resolves with the
// notifications logged before the marker.
async function before(page, recorder, marker = 'marker') {
  await page.run(`new Notification(${JSON.stringify(marker)}); return true;`);
  const seen = await waitForSummary(recorder, marker);
  return seen.slice(0, seen.findIndex((n) => n.summary === marker));
}

// The action keys of a Notify call (its actions come as key, label pairs).
const actionKeys = (n) => n.actions.filter((_, i) => i % 2 === 0);

test('a notification from the dashboard reaches the server once, as the app, without sound', async () => {
  const recorder = await h.startRecorder();
  const { app, page } = await openDriven();
  assert.equal(await page.run('new Notification("Hi", { body: "There" }); return true;'), true);

  const [hi, ...more] = await before(page, recorder);
  assert.equal(more.length, 0, `one Notify per construction: ${JSON.stringify(more)}`);
  assert.equal(hi.app_name, 'Taverix');
  assert.equal(hi.summary, 'Hi');
  assert.equal(hi.body, 'There');
  assert.equal(hi.app_icon, APP_ID);
  assert.equal(hi.replaces_id, 0);
  assert.equal(hi.hints['desktop-entry'], APP_ID);
  assert.equal(hi.hints['suppress-sound'], true);
  assert.equal(hi.hints['sound-file'], undefined);
  assert.equal(hi.hints['sound-name'], undefined);
  assert.equal(hi.hints['image-path'] ?? hi.hints['image-data'] ?? hi.hints['image_data'], undefined);
  assert.deepEqual(actionKeys(hi), ['default'], JSON.stringify(hi.actions));
  assert.ok(app.running);
  assert.equal(app.stderr, '', app.output());
});
