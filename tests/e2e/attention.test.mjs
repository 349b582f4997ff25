// The app asking for the user and coming back to them, as the X server and a
// dock see it: a notification shown while another window has the focus sets
// the main window's urgency hint (WM_HINTS) and the launcher entry's
// `urgent`, both taken back when the window gets the focus, and nothing of
// the kind while it has the focus; activating a tray icon presents the main
// window above another one, and brings it back from being iconified.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { busCall, busNames, parseGVariant } from './lib/dbus.mjs';
import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';
import { eventually } from './lib/tools.mjs';

const h = useHarness();
const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Whether the window's WM_HINTS carry the urgency flag (XUrgencyHint, bit 8
// of the first field).
async function urgent(win) {
  const { stdout } = await run('xprop', ['-id', win, '-f', 'WM_HINTS', '32i', ' $0', 'WM_HINTS'], { env: process.env });
  const flags = Number(/^WM_HINTS\S*\s+(-?\d+)/.exec(stdout)?.[1]);
  assert.ok(Number.isInteger(flags), stdout);
  return (flags & 256) !== 0;
}

// The top-level windows of the screen, bottom first (xwininfo lists them
// top first).
async function stacking() {
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env: process.env });
  return [...stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => String(Number.parseInt(m[1], 16))).reverse();
}

// Another client's window, where the app's window is (so that one covers the
// other), given the focus.
async function otherWindow(t, { x = 0, y = 0 } = {}) {
  const title = `other-${process.pid}-${Date.now()}`;
  startHelper('xmessage', ['-title', title, '-geometry', `600x400+${x}+${y}`, 'another program'], { t });
  const win = await h.x.waitForWindow({ name: title });
  await run('xdotool', ['windowfocus', '--sync', win], { env: process.env });
  return win;
}

async function startDock(t) {
  const dock = startHelper(process.env.TAVERIX_FAKE_DOCK, [], { t, name: 'TAVERIX_FAKE_DOCK (the fake dock)' });
  await dock.ready();
  return {
    nextUpdate: async () => parseGVariant(/^update \S+ \S+ \S+ (.*)$/.exec(
      await dock.waitLine(/^update /, { waitMs: 10000, take: 'through' }))[1]),
  };
}

test('a notification shown while another window has the focus asks for attention until the window gets it; one shown while focused does not', async (t) => {
  const dock = await startDock(t);
  const recorder = await h.startRecorder();
  const pages = new DrivenPages(h.web);
  pages.serve('https://taverix.com/dashboard');
  const app = h.launchApp();
  const page = await pages.nextPage();
  const win = await h.x.waitForWindow({ pid: app.pid });
  assert.deepEqual((await dock.nextUpdate()).urgent, false);
  await eventually(async () => (await h.x.focusedWindow()) === win, 'the window has no focus');

  // Focused: shown, and nothing asks for attention.
  await page.run('new Notification("While you look"); return true;');
  await recorder.waitForSummary('While you look');
  await sleep(500);
  assert.equal(await urgent(win), false, 'no urgency hint while focused');

  // Another window has the focus: the hint and `urgent` are set.
  const geometry = await h.x.geometry(win);
  const other = await otherWindow(t, geometry);
  assert.equal(await h.x.focusedWindow(), other);
  await page.run('new Notification("While you are away"); return true;');
  await recorder.waitForSummary('While you are away');
  await eventually(() => urgent(win), 'no urgency hint');
  assert.equal((await dock.nextUpdate()).urgent, true);

  // The window gets the focus: both are taken back.
  await run('xdotool', ['windowfocus', '--sync', win], { env: process.env });
  await eventually(async () => !(await urgent(win)), 'the urgency hint stayed');
  const update = await dock.nextUpdate();
  assert.equal(update.urgent, false);
  assert.equal(update['count-visible'], false, 'the badge is untouched');
  assert.ok(app.running, app.output());
});

test('activating a tray icon presents the main window: raised above another window, focused (with the host\'s token), back from iconified; the page hears the click', async (t) => {
  const pages = new DrivenPages(h.web);
  pages.serve('https://taverix.com/dashboard');
  const app = h.launchApp();
  const page = await pages.nextPage();
  const win = await h.x.waitForWindow({ pid: app.pid });
  await page.run(`
    window.trayEvents = [];
    await __TAVERIX__.event.listen('tray', (e) => window.trayEvents.push(e.payload));
    await __TAVERIX__.core.invoke('plugin:tray|new', { id: 'main', showMenuOnLeftClick: false });
    return true;`);
  const prefix = `org.kde.StatusNotifierItem-${app.pid}-`;
  const item = await eventually(async () => (await busNames()).find((name) => name.startsWith(prefix)), 'no tray icon on the bus');
  const activate = (x, y) => busCall(item, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', String(x), String(y));

  // Another program's window covers the app's and has the focus.
  const other = await otherWindow(t, await h.x.geometry(win));
  const below = (a, b, order) => order.indexOf(a) < order.indexOf(b);
  assert.ok(below(win, other, await stacking()), 'the other window is on top');

  // The host's token for the click (as Wayland hosts send it) goes with the
  // present; on X11 it is the window's startup id.
  await busCall(item, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.ProvideXdgActivationToken',
                "'tray-click-token-1'");
  await activate(10, 20);
  await eventually(async () => below(other, win, await stacking()), 'the window was not raised');
  await eventually(async () => (await h.x.focusedWindow()) === win, 'the window did not get the focus');
  assert.equal(await h.x.property(win, '_NET_STARTUP_ID'), 'tray-click-token-1');

  // Iconified, the way a window manager does it: Activate shows it again.
  await h.x.unmap(win);
  assert.equal(await h.x.mapState(win), 'IsUnMapped');
  // (Far from the first click: no double click.)
  await activate(300, 20);
  await eventually(async () => (await h.x.mapState(win)) === 'IsViewable', 'the window was not shown');

  // The window can be back before the page has heard the second click.
  const events = await eventually(async () => {
    const heard = await page.run('return window.trayEvents;');
    return heard.length >= 2 ? heard : undefined;
  }, 'the page did not hear both clicks');
  assert.deepEqual(events, [
    { id: 'main', kind: 'click', button: 'Left', position: { x: 10, y: 20 } },
    { id: 'main', kind: 'click', button: 'Left', position: { x: 300, y: 20 } },
  ]);
  assert.ok(app.running, app.output());
});
