// The app's own origin and its default window icon: every path under
// taverix://localhost shows the red fallback page, which moves on to the
// service origin after 1200 ms without leaving a history entry; pages of the
// own origin reach the granted commands and only those; and the window
// carries the 32x32 icon.
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  colourCounts, FALLBACK_RED, heldAnswer, landingPage, leavingPage, OWN_ORIGIN, ownOriginProbe,
  pixelAt, SERVICE_ORIGIN,
} from './lib/content-pages.mjs';
import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';

const h = useHarness();

const SERVICE_ROOT = `${SERVICE_ORIGIN}/`;
const REDIRECT_MS = 1200;

// The time the test server received a report, from its request log.
function reportTime(name) {
  const request = h.web.requests.find((r) => r.method === 'POST' && r.path === `/__report/${name}`);
  assert.ok(request, `no report "${name}" was received`);
  return request.time;
}

function servedCount(url) {
  return h.web.requests.filter((r) => r.method === 'GET' && r.url === url).length;
}

for (const path of ['/', '/a/b/missing.html']) {
  test(`the main window sent to ${OWN_ORIGIN}${path} shows the fallback page, then the service origin`, async () => {
    // The dashboard sends the window to the own origin. The service root's
    // answer is held back until the screenshot is taken, so the fallback
    // page stays on screen however slow the machine is; once it arrives,
    // the service root goes back one step, which must land on the dashboard.
    const serviceRoot = heldAnswer(landingPage('service', { goBack: true }));
    h.web.route(SERVICE_ROOT, serviceRoot.answer);
    const { app, win } = await h.openDashboard(leavingPage(`${OWN_ORIGIN}${path}`), { report: 'leaving' });
    try {
      await h.web.waitForRequest(SERVICE_ROOT);
      const delay = h.web.requests.find((r) => r.url === SERVICE_ROOT).time - reportTime('leaving');
      assert.ok(delay >= REDIRECT_MS, `the service origin was asked for ${delay} ms after leaving the dashboard`);
      console.log(`${path}: service origin requested ${delay} ms after the dashboard left`);

      // Below the menubar, the web view's bottom-left corner is background.
      // The page stays until the service root answers; give a slow machine
      // time to paint it.
      const shot = h.artifact(`fallback${path.replaceAll('/', '_')}.png`);
      const { height } = await h.x.geometry(win);
      let corner;
      for (const deadline = Date.now() + 15000; corner !== FALLBACK_RED && Date.now() < deadline;) {
        await h.x.screenshot(win, shot);
        corner = await pixelAt(shot, 20, height - 20);
      }
      copyFileSync(shot, '/tmp/taverix-fallback.png');
      assert.equal(corner, FALLBACK_RED, `see ${shot}`);
      assert.equal((await h.x.properties(win)).netWmName, 'Taverix');
      const counts = await colourCounts(shot, ['#D51E22', '#FFFFFF']);
      assert.ok(counts['#D51E22'] > counts.total * 0.8, `mostly red: ${JSON.stringify(counts)}, see ${shot}`);
      // The white mark: a rounded square and a letter, strokes 2.4/32 of 96 px.
      assert.ok(counts['#FFFFFF'] > 1000, `a white mark: ${JSON.stringify(counts)}, see ${shot}`);
    } finally {
      serviceRoot.release();
    }

    // The fallback page replaced its own entry: dashboard, then service root.
    assert.deepEqual(await h.web.waitForReport('service'), { href: SERVICE_ROOT, historyLength: 2 });
    const back = await h.web.waitForReport('back');
    assert.equal(back.href, DASHBOARD_URL);
    assert.equal(back.historyLength, 2);
    assert.equal(servedCount(SERVICE_ROOT), 1, `requests: ${h.web.describeRequests()}`);
    assert.ok(app.running, app.output());
    assert.equal(app.stderr, '', app.output());
  });
}

// Commands a page of the own origin calls, and what it must get: the granted
// ones answer, an un-prefixed command of the app itself does not exist, and
// the app module's icon command is not granted.
const OWN_ORIGIN_CALLS = {
  'plugin:app|name': { value: 'Taverix' },
  'plugin:app|version': { value: '0.1.0' },
  'plugin:notification|is_permission_granted': { value: true },
  name: { error: 'Command name not found' },
  'plugin:app|default_window_icon': { error: 'Command plugin:app|default_window_icon not allowed by ACL' },
};

for (const path of ['', '/', '/index.html', '/a/b/missing.html', '/a/b']) {
  const url = `${OWN_ORIGIN}${path}`;
  test(`a window opened on ${url} shows the fallback page, whose calls the grant decides`, async () => {
    const probe = join(h.dir, 'own-origin-probe.js');
    writeFileSync(probe, ownOriginProbe(Object.keys(OWN_ORIGIN_CALLS)));
    // The service root waits for the probe's report, so a slow machine
    // cannot take the page away before the probe is done.
    const serviceRoot = heldAnswer(landingPage('service'));
    h.web.route(SERVICE_ROOT, serviceRoot.answer);
    const app = h.launch(process.env.TAVERIX_OWN_ORIGIN_BIN, { args: [url, probe] });
    const ended = app.exited.then(({ code, signal }) => {
      throw new Error(`ended (${signal ?? `status ${code}`}) early\n${app.output()}`);
    });
    const wait = (promise) => Promise.race([promise, ended]);

    const seen = await wait(h.web.waitForReport('own-origin')).finally(serviceRoot.release);
    const { startedAt, calls, ...page } = seen;
    assert.deepEqual(page, {
      href: url,
      origin: OWN_ORIGIN,
      secure: true,
      title: 'Taverix',
      lang: 'en',
      charset: 'UTF-8',
      lines: ['taverix', 'Connecting…'],
      background: 'rgb(213, 30, 34)',
      color: 'rgb(255, 255, 255)',
      mark: { width: 96, height: 96, ariaHidden: 'true' },
      historyLength: 1,
    });
    assert.deepEqual(calls, OWN_ORIGIN_CALLS);

    // The page replaces itself with the service origin: still one entry.
    assert.deepEqual(await wait(h.web.waitForReport('service')), { href: SERVICE_ROOT, historyLength: 1 });
    const delay = h.web.requests.find((r) => r.url === SERVICE_ROOT).time - startedAt;
    assert.ok(delay >= REDIRECT_MS, `the service origin was asked for ${delay} ms after the page started`);
    assert.ok(app.running, app.output());
    assert.equal(app.stderr, '', app.output());
  });
}

test('the window carries the 32x32 default icon: transparent corners, red square, white mark', async () => {
  const { win } = await h.openDashboard(landingPage('dashboard'), { report: 'dashboard' });
  const icons = await h.x.windowIcons(win);
  assert.ok(icons.length >= 1, 'the window has a _NET_WM_ICON');
  const [icon] = icons;
  assert.deepEqual([icon.width, icon.height, icon.pixels.length], [32, 32, 1024]);

  // ARGB, rows from the top.
  const at = (x, y) => icon.pixels[y * 32 + x] >>> 0;
  const argb = (value) => `0x${value.toString(16).padStart(8, '0')}`;
  const cases = [
    { what: 'top-left corner', x: 0, y: 0, alpha: 0 },
    { what: 'top-right corner', x: 31, y: 0, alpha: 0 },
    { what: 'bottom-left corner', x: 0, y: 31, alpha: 0 },
    { what: 'bottom-right corner', x: 31, y: 31, alpha: 0 },
    { what: 'red inside the top edge', x: 16, y: 3, expected: 0xffd51e22 },
    { what: 'red inside the left edge', x: 3, y: 16, expected: 0xffd51e22 },
    { what: 'the white letter stem', x: 16, y: 16, expected: 0xffffffff },
  ];
  for (const { what, x, y, alpha, expected } of cases) {
    if (alpha !== undefined) assert.equal(at(x, y) >>> 24, alpha, `${what} (${x}, ${y}): ${argb(at(x, y))}`);
    else assert.equal(argb(at(x, y)), argb(expected), `${what} (${x}, ${y})`);
  }
  // The rounded edge is anti-aliased: partly transparent pixels exist.
  const alphas = icon.pixels.map((p) => p >>> 24);
  assert.ok(alphas.some((a) => a > 0 && a < 255), 'some pixels are partly transparent');
});
