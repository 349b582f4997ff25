// The service out of reach: the network taken away and given back by the
// test. The proxy's uplink is a switch (down: every tunnel answered with 502
// and the open ones cut), and the whole run is in a network namespace of its
// own (run-e2e.sh --netns) whose default route the test removes and restores,
// so the app's network monitor sees the network go and come back. The app's
// own page shows in place of the engine's error, the address that failed is
// tried again on a bounded schedule, at once when the network returns or the
// machine wakes, and by the page's Try again button; a certificate the
// engine refuses is still refused, never retried.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { PAGE_HELPERS } from './lib/notify-pages.mjs';
import { probePage } from './lib/pages.mjs';
import { readImage } from './lib/screen.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const ROUTE = process.env.TAVERIX_E2E_DEFAULT_ROUTE;
function network(up) {
  assert.ok(ROUTE, 'run through run-e2e.sh --netns');
  execFileSync('ip', ['route', up ? 'replace' : 'del', ...ROUTE.split(' ')]);
}
function offline() {
  h.web.setUplink(false);
  network(false);
}
function online() {
  network(true);
  h.web.setUplink(true);
}

// The dashboard reports where it is, what the bridge answers, which
// Notification it has and how long its history is.
const dashboard = (report) => bridgePage({
  report,
  probe: `${PAGE_HELPERS}
    return {
      href: location.href,
      version: await settle(__TAVERIX__.core.invoke('plugin:app|version', {})),
      notification: notificationKind(window.Notification),
      history: history.length,
    };`,
});

function assertDashboard(seen, href = DASHBOARD_URL) {
  assert.equal(seen.href, href);
  assert.equal(seen.version.ok, true, JSON.stringify(seen.version));
  assert.equal(seen.notification, 'bridge');
}

const connectsSince = (t) => h.web.connects.filter((c) => c.time >= t).length;

async function waitForConnects(count, since, timeoutMs = 20000) {
  for (const deadline = Date.now() + timeoutMs; connectsSince(since) < count;) {
    assert.ok(Date.now() < deadline, `${connectsSince(since)} of ${count} tunnels asked for`);
    await sleep(50);
  }
}

// The app's page: its mark's red square, on a light or a dark background.
async function pageShot(win, name) {
  const path = h.artifact(name);
  await h.x.screenshot(win, path);
  const image = readImage(path);
  let red = 0;
  for (let y = 0; y < image.height; y += 2) {
    for (let x = 0; x < image.width; x += 2) {
      const [r, g, b] = image.at(x, y);
      if (r > 190 && g < 80 && b < 80) red++;
    }
  }
  const background = image.at(Math.floor(image.width / 2), image.height - 40);
  return { path, red, background };
}

async function waitForPage(win, name) {
  let shot;
  for (const deadline = Date.now() + 15000; Date.now() < deadline;) {
    shot = await pageShot(win, name);
    if (shot.red > 100) return shot;
    await sleep(250);
  }
  assert.fail(`the app's page did not show (see ${shot.path})`);
}

test('started offline: the app page, tries within the schedule, the dashboard as the network returns', async () => {
  offline();
  h.web.route(DASHBOARD_URL, dashboard('dash'));
  const started = Date.now();
  const app = h.launchApp();
  const win = await h.x.waitForWindow({ pid: app.pid });
  const shot = await waitForPage(win, 'offline-light.png');
  assert.ok(shot.background.every((v) => v > 230), `a light page (${shot.background}, ${shot.path})`);

  // No storm: the first load and its tries at 1, 3 and 7 s (each wait
  // counted from the failure before it), and not the one at 15 s, within
  // 12 s. A load asks for its tunnel at most twice.
  await sleep(Math.max(0, started + 12000 - Date.now()));
  const tunnels = connectsSince(started);
  assert.ok(tunnels >= 4 && tunnels <= 8, `${tunnels} tunnels in 12 s`);
  assert.equal(h.web.requests.length, 0);

  // The network returns: a try at once, long before the one due at 15 s.
  online();
  const back = Date.now();
  const seen = await h.web.waitForReport('dash', 15000);
  assertDashboard(seen);
  assert.equal(seen.history, 1, 'the app page left no entry of its own');
  assert.ok(Date.now() - back < 2500, `the dashboard ${Date.now() - back} ms after the network returned`);
  assert.ok(app.running);
});

test('dark: the app page follows the dark theme', async () => {
  h.web.setUplink(false);
  const app = h.launchApp({ env: { GTK_THEME: 'Adwaita:dark' } });
  const win = await h.x.waitForWindow({ pid: app.pid });
  const shot = await waitForPage(win, 'offline-dark.png');
  assert.ok(shot.background.every((v) => v < 60), `a dark page (${shot.background}, ${shot.path})`);
});

test('a navigation made offline lands where it went; Try again tries at once; back passes the app page', async () => {
  const reports = 'https://taverix.com/dashboard/reports';
  h.web.route(reports, bridgePage({
    report: 'reports',
    probe: 'return { href: location.href, history: history.length };',
    body: '<script>probeReported.then(() => setTimeout(() => history.back(), 300));</script>',
  }));
  const { app, win, seen } = await h.openDashboard(bridgePage({
    report: 'dash',
    probe: 'return location.href;',
    // On a timer of its own: the report's answer may be lost with the uplink.
    body: `<script>setTimeout(() => location.assign('/dashboard/reports'), 1500);</script>`,
  }), { report: 'dash' });
  assert.equal(seen, DASHBOARD_URL);

  // The proxy loses its uplink (the route stays: no network event) before
  // the page goes on to another page of the service.
  h.web.setUplink(false);
  const lost = Date.now();
  await waitForPage(win, 'offline-navigation.png');
  // The failed load and the tries at 1 and 3 s: the next is due 4 s after.
  await waitForConnects(3, lost);
  await sleep(300);
  const pressed = Date.now();
  await h.x.key(win, 'Return');
  await waitForConnects(1, pressed, 2000);
  assert.ok(connectsSince(pressed) <= 2, `${connectsSince(pressed)} tunnels for one press`);

  // Back online, Try again goes where the page was going.
  h.web.setUplink(true);
  await sleep(200);
  await h.x.key(win, 'Return');
  const landed = await h.web.waitForReport('reports', 10000);
  assert.equal(landed.href, reports);
  assert.equal(landed.history, 2, 'the dashboard and the page it went to, nothing of the app page');
  // Going back reaches the dashboard itself.
  assert.equal(await h.web.waitForReport('dash', 10000), DASHBOARD_URL);
  assert.ok(app.running);
});

test('a wake from sleep (logind PrepareForSleep(false)) tries at once', async (t) => {
  const logind = startHelper(process.env.TAVERIX_FAKE_LOGIND, [], { t, name: 'fake-logind' });
  await logind.ready();
  h.web.setUplink(false);
  h.web.route(DASHBOARD_URL, dashboard('dash'));
  const started = Date.now();
  const app = h.launchApp({ env: { DBUS_SYSTEM_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS } });
  const win = await h.x.waitForWindow({ pid: app.pid });
  await waitForPage(win, 'offline-sleep.png');
  // The first load and its tries at 1, 3 and 7 s: the next is due at 15 s.
  await waitForConnects(4, started);
  await sleep(500);
  h.web.setUplink(true);
  const woke = Date.now();
  logind.kill('SIGUSR1');
  await logind.waitLine(/^woke$/);
  assertDashboard(await h.web.waitForReport('dash', 15000));
  assert.ok(Date.now() - woke < 2500, `the dashboard ${Date.now() - woke} ms after the wake`);
});

test('a certificate the engine refuses is still refused, not tried again as if offline', async () => {
  const host = 'insecure.taverix.com';
  h.web.route(`https://${host}/page`, probePage({ report: 'ran', probe: 'return 1;' }));
  const { win } = await h.openDashboard(bridgePage({
    report: 'dash',
    probe: 'return location.href;',
    body: `<script>probeReported.then(() => location.assign('https://${host}/page'));</script>`,
  }), { report: 'dash' });
  for (const deadline = Date.now() + 15000; !h.web.tlsErrors.some((e) => e.servername === host);) {
    assert.ok(Date.now() < deadline, 'no TLS handshake');
    await sleep(100);
  }
  const first = h.web.tlsErrors.length;
  await sleep(4000);
  assert.equal(h.web.tlsErrors.length, first, 'the host was tried again');
  assert.equal(await h.web.reportWithin('ran', 1), undefined);
  const shot = await pageShot(win, 'offline-certificate.png');
  assert.ok(shot.red < 20, `the app's offline page showed (${shot.path})`);
});
