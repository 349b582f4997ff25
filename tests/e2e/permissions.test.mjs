// A page's requests for a device, in the real app: a location request from
// the dashboard asks the user in a dialog on the window; Allow and Deny reach
// the page and are kept for the rest of the process; a foreign origin and
// frames are refused without a question. The position comes from a location
// service on the test bus (tools/fake-geoclue.c), which the app reaches as
// its system bus.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();
const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const LATITUDE = 47.3769;
const LONGITUDE = 8.5417;
const DIALOG = '^Device access$';

// Page-side: one location request, as { ok, latitude, longitude } or
// { ok: false, code } (1: permission denied).
const LOCATE = `
function locate() {
  return new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    (p) => resolve({ ok: true, latitude: p.coords.latitude, longitude: p.coords.longitude }),
    (e) => resolve({ ok: false, code: e.code })));
}`;
// One camera and microphone request, as { ok, kinds } or { ok: false, name }.
const CAPTURE = `
function capture() {
  return navigator.mediaDevices.getUserMedia({ video: true, audio: true }).then(
    (s) => { const kinds = s.getTracks().map((t) => t.kind).sort(); s.getTracks().forEach((t) => t.stop()); return { ok: true, kinds }; },
    (e) => ({ ok: false, name: e.name }));
}`;

// The states navigator.permissions.query gives, as { name: state }.
const STATES = `
function states() {
  const names = ['notifications', 'geolocation', 'camera', 'microphone'];
  return Promise.all(names.map((name) => navigator.permissions.query({ name }).then(
    (s) => s.state, (e) => 'error: ' + e.name))).then((got) => Object.fromEntries(names.map((n, i) => [n, got[i]])));
}`;
const ALL_DENIED = { notifications: 'denied', geolocation: 'denied', camera: 'denied', microphone: 'denied' };

// The location service, on the test bus, until the test ends.
async function startLocationService(t) {
  const program = process.env.TAVERIX_FAKE_GEOCLUE;
  assert.ok(program, 'TAVERIX_FAKE_GEOCLUE is not set');
  const service = startHelper(program, [String(LATITUDE), String(LONGITUDE)], { t, name: 'fake-geoclue' });
  await service.ready();
  return service;
}

// The app on a driven dashboard, with the location service as its system bus.
async function openDrivenDashboard(t) {
  await startLocationService(t);
  const driven = new DrivenPages(h.web, { head: `<script>${LOCATE}${CAPTURE}${STATES}</script>` });
  driven.serve(DASHBOARD_URL);
  const app = h.launchApp({ env: { DBUS_SYSTEM_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS } });
  const win = await h.x.waitForWindow({ pid: app.pid, timeoutMs: 30000 });
  const page = await driven.nextPage();
  return { app, win, page, driven };
}

// Waits for the question, checks it is a modal dialog on the app's window,
// saves a screenshot and answers with `keys` (alt+a: Allow, alt+d: Deny).
async function answerDialog(win, keys, shotName) {
  const dialog = await h.x.waitForWindow({ name: DIALOG, timeoutMs: 30000 });
  // "WM_TRANSIENT_FOR: window id # 0x...", "_NET_WM_WINDOW_TYPE = ..._DIALOG"
  const { stdout } = await run('xprop', ['-id', dialog, '-notype', 'WM_TRANSIENT_FOR', '_NET_WM_WINDOW_TYPE']);
  const parent = stdout.match(/WM_TRANSIENT_FOR: window id # (0x[0-9a-f]+)/);
  assert.ok(parent, stdout);
  assert.equal(Number.parseInt(parent[1], 16), Number(win), 'a dialog on the app\'s window');
  assert.match(stdout, /_NET_WM_WINDOW_TYPE_DIALOG/);
  await sleep(300); // drawn
  const shot = await h.x.screenshot('root', h.artifact(shotName));
  const box = await h.x.geometry(dialog);
  assert.ok(box.width > 100 && box.height > 50, `a dialog of ${box.width}x${box.height} (${shot})`);
  await h.x.key(dialog, keys);
  await h.x.waitForNoWindow({ name: DIALOG });
}

async function noDialog() {
  assert.deepEqual(await h.x.visibleWindows({ name: DIALOG }), [], 'no question to the user');
}

test('location from the dashboard: Allow reaches the page and is kept; frames are refused', async (t) => {
  const { win, page } = await openDrivenDashboard(t);
  h.web.route('https://taverix.com/frame', probePage({ report: 'same-origin-frame', probe: `${LOCATE} return await locate();` }));
  h.web.route('https://foreign.example/frame', probePage({ report: 'foreign-frame', probe: `${LOCATE} return await locate();` }));
  h.web.route('https://taverix.com/states', probePage({ report: 'same-origin-states', probe: `${STATES} return await states();` }));
  h.web.route('https://foreign.example/states', probePage({ report: 'foreign-states', probe: `${STATES} return await states();` }));
  h.web.route('https://foreign.example/delegated', probePage({ report: 'delegated-frame', probe: `${LOCATE} return await locate();` }));
  // A hostile frame reaching for the functions of a fresh realm of its own.
  h.web.route('https://foreign.example/realm', probePage({
    report: 'realm-frame',
    probe: `const blank = document.createElement('iframe');
      document.documentElement.append(blank);
      const call = blank.contentWindow.Geolocation.prototype.getCurrentPosition;
      return await new Promise((resolve) => call.call(navigator.geolocation,
        () => resolve({ ok: true }), (e) => resolve({ ok: false, code: e.code })));`,
  }));

  // Before: the notification bridge grants, the devices would be asked.
  assert.deepEqual(await page.run('return await states();'),
    { notifications: 'granted', geolocation: 'prompt', camera: 'prompt', microphone: 'prompt' });
  const first = page.run('return await locate();');
  await answerDialog(win, 'alt+a', 'permissions-location-dialog.png');
  assert.deepEqual(await first, { ok: true, latitude: LATITUDE, longitude: LONGITUDE });
  assert.deepEqual(await page.run('return await states();'),
    { notifications: 'granted', geolocation: 'granted', camera: 'prompt', microphone: 'prompt' });
  // What the page itself reads of the bridge's Notification agrees.
  assert.equal(await page.run(`
    for (let i = 0; i < 200 && Notification.permission === 'default'; ++i) await new Promise((r) => setTimeout(r, 50));
    return Notification.permission;`), 'granted');

  // Asked once: the next request is answered at once.
  assert.deepEqual(await page.run('return await locate();'), { ok: true, latitude: LATITUDE, longitude: LONGITUDE });
  await noDialog();

  // Frames, even of the same origin and one the page delegates location to,
  // are refused without a question, though the page itself is allowed.
  await page.run(`
    for (const [src, allow] of [['https://taverix.com/frame', ''], ['https://foreign.example/frame', ''],
                                ['https://taverix.com/states', ''], ['https://foreign.example/states', 'geolocation'],
                                ['https://foreign.example/delegated', 'geolocation; camera; microphone'],
                                ['https://foreign.example/realm', 'geolocation']]) {
      const frame = document.createElement('iframe');
      if (allow) frame.allow = allow;
      frame.src = src;
      document.body.append(frame);
    }`);
  for (const report of ['same-origin-frame', 'foreign-frame', 'delegated-frame', 'realm-frame'])
    assert.deepEqual(await h.web.waitForReport(report, 30000), { ok: false, code: 1 }, report);
  // And their states say so.
  for (const report of ['same-origin-states', 'foreign-states'])
    assert.deepEqual(await h.web.waitForReport(report, 30000), ALL_DENIED, report);
  await noDialog();
});

test('location from the dashboard: Deny reaches the page and is kept', async (t) => {
  const { win, page } = await openDrivenDashboard(t);
  const first = page.run('return await locate();');
  await answerDialog(win, 'alt+d', 'permissions-location-denied.png');
  assert.deepEqual(await first, { ok: false, code: 1 });
  assert.deepEqual(await page.run('return await locate();'), { ok: false, code: 1 });
  await noDialog();
  assert.deepEqual(await page.run('return await states();'),
    { notifications: 'granted', geolocation: 'denied', camera: 'prompt', microphone: 'prompt' });
});

test('a page of a foreign origin in the main frame is refused without a question', async (t) => {
  const { driven, page } = await openDrivenDashboard(t);
  driven.serve('https://foreign.example/page');
  const foreign = await page.navigate('https://foreign.example/page');
  assert.equal(foreign.href, 'https://foreign.example/page');
  assert.deepEqual(await foreign.run('return await locate();'), { ok: false, code: 1 });
  assert.deepEqual((await foreign.run('return await capture();')).ok, false);
  // The app answers "denied" for each; the engine passes that on for
  // location, and shows camera, microphone and notifications as "prompt"
  // to a document the user did not refuse (its rule, not the app's).
  assert.deepEqual(await foreign.run('return await states();'),
    { notifications: 'prompt', geolocation: 'denied', camera: 'prompt', microphone: 'prompt' });
  await noDialog();
});
