// What only a Wayland session has, under the headless compositor (run by
// run-e2e.sh --wayland; on X11 every test here skips): the app_id docks match
// with the desktop file, a popup menu shown at the page's point,
// and the window brought forward with the activation token of what asked
// for it (a notification server's ActivationToken, a second launch's
// XDG_ACTIVATION_TOKEN, a dock's Activate), the token handed to the
// compositor as it came.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { bridgePage } from './lib/bridge-pages.mjs';
import { busCall } from './lib/dbus.mjs';
import { onWayland } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';
import { eventually } from './lib/tools.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const only = { skip: onWayland ? false : 'Wayland only: run through run-e2e.sh --wayland' };

const APP_ID = 'com.taverix.desktop';
const READY = probePage({ report: 'ready', probe: 'return location.href;' });

// A fresh token from the compositor, as a launcher or notification server
// asks for one.
async function activationToken() {
  const { stdout } = await promisify(execFile)(process.env.TAVERIX_WL_TOKEN, [], { env: process.env });
  return stdout.trim();
}

// Another program's window takes the focus (a bare web view window, as a
// user turns to another program): only an activation the compositor grants
// gives it back to the app's window.
async function focusElsewhere(win) {
  const other = h.launchFloor('about:blank');
  const otherWin = await h.x.waitForWindow({ pid: other.pid });
  await h.x.swaymsg(`[con_id=${otherWin}]`, 'focus');
  await eventually(async () => (await h.x.focusedWindow()) === otherWin, 'the other window has no focus');
  assert.notEqual(otherWin, win);
}

async function cameForward(win, app) {
  try {
    await eventually(async () => {
      return (await h.x.focusedWindow()) === win;
    }, 'the window did not come forward');
  } catch (error) {
    const lines = app.stderr.split('\n').filter((l) => /activation|startup/.test(l));
    error.message += `; the app's activation requests:\n${lines.join('\n')}`;
    throw error;
  }
}

// The app's own protocol log (WAYLAND_DEBUG=client) holds the activation
// request it sent: the token, for its own surface.
const ACTIVATE = /xdg_activation_v1@\d+\.activate\("([^"]*)", wl_surface@\d+\)/g;
const activations = (app) => [...app.stderr.matchAll(ACTIVATE)].map((m) => m[1]);

test('the compositor knows the window by the desktop file id', only, async () => {
  const { app, win } = await h.openDashboard(READY, { report: 'ready' });
  const props = await h.x.properties(win);
  assert.equal(props.appId, APP_ID);
  assert.equal(props.title, 'Taverix');
  assert.equal(props.pid, app.pid);
});

test('a popup menu shows at the page\'s point', only, async () => {
  const { app, win } = await h.openDashboard(bridgePage({
    report: 'ready',
    probe: `
      const m = await __TAVERIX__.core.invoke('plugin:menu|new', { items: [
        { id: 'first', text: 'First' }, { id: 'second', text: 'Second' }] });
      setTimeout(() => __TAVERIX__.core.invoke('plugin:menu|popup', { rid: m.rid, at: { x: 200, y: 150 } })
        .then(() => report('shown', true), (error) => report('shown', String(error))), 1000);
      return true;`,
  }), { report: 'ready' });
  await h.x.swaymsg(`[con_id=${win}]`, 'focus');
  assert.equal(await h.web.waitForReport('shown'), true, app.output());
  await sleep(300); // the menu maps and takes the keyboard
  const shot = await h.x.screenshot('root', h.artifact('taverix-popup-wayland.png'));
  console.log(`screenshot of the popup: ${shot}`);
  assert.ok(app.running, app.output());
});

test('a notification click raises the hidden window with the server\'s activation token', only, async () => {
  const token = await activationToken();
  assert.ok(token.length > 0);
  const recorder = await h.startRecorder({ invokeDefaultAfterMs: 1500, activationToken: token });
  // The page shows a notification once /go answers, which it does once the
  // window has lost the focus.
  const { app, win } = await h.openDashboard(probePage({
    report: 'ready',
    probe: `await Notification.requestPermission();
            const poll = setInterval(async () => {
              if ((await fetch('/go')).ok) {
                clearInterval(poll);
                new Notification('click me');
              }
            }, 200);
            return true;`,
  }), { report: 'ready', env: { WAYLAND_DEBUG: 'client' } });
  await focusElsewhere(win);
  h.web.route('https://taverix.com/go', 'go');
  await recorder.waitForSummary('click me');
  await cameForward(win, app);
  assert.equal(activations(app).at(-1), token, 'the server\'s token went to the compositor as it came');
});

test('a second launch hands its XDG_ACTIVATION_TOKEN over, and the running window comes forward with it', only, async () => {
  const profile = h.profile();
  const first = await h.openDashboard(READY, { report: 'ready', profile, env: { WAYLAND_DEBUG: 'client' } });
  await focusElsewhere(first.win);
  const token = await activationToken();
  const second = h.launchApp({ profile, env: { XDG_ACTIVATION_TOKEN: token } });
  assert.deepEqual(await second.waitExit(30000), { code: 0, signal: null }, second.output());
  await cameForward(first.win, first.app);
  assert.equal(activations(first.app).at(-1), token, 'the second launch\'s token, as it came');
});

test('a dock\'s Activate with an activation token brings the running window forward with it', only, async () => {
  const first = await h.openDashboard(READY, { report: 'ready', env: { WAYLAND_DEBUG: 'client' } });
  await focusElsewhere(first.win);
  const token = await activationToken();
  await busCall(APP_ID, '/com/taverix/desktop', 'org.freedesktop.Application.Activate',
                `{'activation-token': <'${token}'>}`);
  await cameForward(first.win, first.app);
  assert.equal(activations(first.app).at(-1), token, 'the dock\'s token, as it came');
});
