// A crashed web process: the app's web process killed (SIGKILL, as a crash
// ends it) while the dashboard shows. The dashboard loads again by itself
// with the bridge and the notification bridge script in place; the third
// crash within a minute ends in a bar above the page whose Reload button
// loads it again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { onWayland } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';
import { PAGE_HELPERS } from './lib/notify-pages.mjs';
import { webProcesses } from './lib/processes.mjs';
import { warningBar } from './lib/screen.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Each load of the dashboard reports what the bridge answers and which
// Notification constructor the page has. Its background is one flat colour,
// so a bar above it shows as a band of another colour.
const DASHBOARD = bridgePage({
  report: 'dash',
  head: '<style>html, body { margin: 0; height: 100%; background: rgb(40, 90, 200); }</style>',
  probe: `${PAGE_HELPERS}
    return {
      href: location.href,
      version: await settle(__TAVERIX__.core.invoke('plugin:app|version', {})),
      notification: notificationKind(window.Notification),
    };`,
});

function assertBridgeWorks(seen) {
  assert.equal(seen.href, 'https://taverix.com/dashboard');
  assert.equal(seen.version.ok, true, JSON.stringify(seen.version));
  assert.equal(seen.notification, 'bridge');
}

// Kills the app's web processes (SIGKILL, as a crash ends them).
function killWebProcesses(app) {
  const pids = webProcesses(app.pid);
  assert.ok(pids.length > 0, `no web process under ${app.pid}`);
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return pids;
}

test('a killed web process: the dashboard loads again and the bridge answers', async () => {
  const { app, seen } = await h.openDashboard(DASHBOARD, { report: 'dash' });
  assertBridgeWorks(seen);
  const killed = killWebProcesses(app);
  const again = await h.web.waitForReport('dash', 30000);
  assertBridgeWorks(again);
  assert.ok(webProcesses(app.pid).every((pid) => !killed.includes(pid)), 'a new web process');
  assert.ok(app.running, 'the app stays up');
});

test('three crashes within a minute: a Reload bar instead of a loop', async (t) => {
  const { app, win, seen } = await h.openDashboard(DASHBOARD, { report: 'dash' });
  assertBridgeWorks(seen);
  await sleep(500);
  const before = h.artifact('crash-before.png');
  await h.x.screenshot(win, before);
  assert.equal(warningBar(before), null, 'no bar before the crashes');

  for (let crash = 1; crash <= 2; crash++) {
    killWebProcesses(app);
    assertBridgeWorks(await h.web.waitForReport('dash', 30000));
  }
  killWebProcesses(app);

  // The bar shows; the page is not loaded again.
  const shot = h.artifact('crash-reload-bar.png');
  let bar = null;
  for (const deadline = Date.now() + 20000; !bar && Date.now() < deadline;) {
    await sleep(300);
    await h.x.screenshot(win, shot);
    bar = warningBar(shot);
  }
  assert.ok(bar, `no bar above the page (see ${shot})`);
  assert.equal(await h.web.reportWithin('dash', 3000), undefined, 'no reload by itself');

  // Reload: the bar goes and the dashboard loads with its bridge.
  assert.ok(bar.top < 80, `the bar at the top of the content, below the menubar (${bar.top})`);
  const button = bar.button;
  assert.ok(button, `no Reload button in the bar (see ${shot})`);
  if (onWayland) {
    t.diagnostic('Reload not clicked: the headless compositor has no pointer');
    return;
  }
  const at = await h.x.geometry(win);
  await h.x.click(at.x + button.x, at.y + button.y);
  assertBridgeWorks(await h.web.waitForReport('dash', 30000));
  await sleep(500);
  const after = h.artifact('crash-after-reload.png');
  await h.x.screenshot(win, after);
  assert.equal(warningBar(after), null, `the bar is hidden after Reload (see ${after})`);
  assert.ok(app.running);
});
