// The app on KDE Plasma 5.27's X11 session (run-e2e.sh --plasma: Xvfb at
// 1366x768, kwin_x11, plasmashell with its default panel), as a user sees
// it: what the window manager knows of the window (its desktop entry, its
// place in the work area above the panel), the page's badge on the task
// manager's icon, a notification in Plasma's own popup that asks for
// attention and, clicked, brings the window forward, the tray icon in the
// panel's system tray, whose click does the same and whose menu reaches the
// page, and a second launch with a launcher's startup id. Clicks and keys go
// through XTEST; KWin, which prevents focus stealing, decides what comes
// forward. What KWin holds is read with scripts it runs (org.kde.kwin.Scripting),
// which print to its log (TAVERIX_E2E_KWIN_LOG).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';
import { readImage } from './lib/screen.mjs';
import { eventually } from './lib/tools.mjs';

const h = useHarness();
const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// What a Plasma session gives the programs it starts.
const SESSION_ENV = { XDG_CURRENT_DESKTOP: 'KDE', KDE_FULL_SESSION: 'true', KDE_SESSION_VERSION: '5' };

async function gdbusCall(dest, path, method, ...args) {
  const { stdout } = await run('gdbus', ['call', '--session', '-d', dest, '-o', path, '-m', method, ...args],
                               { env: process.env });
  return stdout.trim();
}

// KWin's windows, and the area a window may fill (the screen less the
// panel), as a script run by KWin sees them.
let scripts = 0;
async function kwin() {
  const marker = `taverix-kwin-${process.pid}-${++scripts}`;
  const file = join(h.dir, `${marker}.js`);
  writeFileSync(file, `
    const windows = workspace.clientList().map((c) => ({
      caption: c.caption, resourceClass: String(c.resourceClass), desktopFileName: c.desktopFileName,
      pid: c.pid, active: c.active, minimized: c.minimized, demandsAttention: c.demandsAttention,
      notification: c.notification,
      frame: { x: c.frameGeometry.x, y: c.frameGeometry.y, width: c.frameGeometry.width, height: c.frameGeometry.height },
      icon: { x: c.iconGeometry.x, y: c.iconGeometry.y, width: c.iconGeometry.width, height: c.iconGeometry.height },
    }));
    const a = workspace.clientArea(KWin.MaximizeArea, workspace.activeScreen, workspace.currentDesktop);
    print("${marker} " + JSON.stringify({ windows, area: { x: a.x, y: a.y, width: a.width, height: a.height } }));`);
  const id = /\((-?\d+),\)/.exec(await gdbusCall('org.kde.KWin', '/Scripting', 'org.kde.kwin.Scripting.loadScript',
                                                file, marker))[1];
  try {
    // (Plasma 5.27's KWin serves the script at /<id>.)
    await gdbusCall('org.kde.KWin', `/${id}`, 'org.kde.kwin.Script.run');
    const line = await eventually(() => readFileSync(process.env.TAVERIX_E2E_KWIN_LOG, 'utf8')
      .split('\n').find((l) => l.includes(`${marker} `)), 'KWin did not run the script');
    return JSON.parse(line.slice(line.indexOf(`${marker} `) + marker.length + 1));
  } finally {
    await gdbusCall('org.kde.KWin', '/Scripting', 'org.kde.kwin.Scripting.unloadScript', marker);
  }
}

const windowOf = async (pid) => (await kwin()).windows.find((w) => w.pid === pid);

async function screenshot(name) {
  const path = h.artifact(`plasma-${name}.png`);
  await run('import', ['-window', 'root', path], { env: process.env });
  return readImage(path);
}

// Another program's window over the app's, given the focus as a user's
// click on it would (KWin's own activation).
async function otherWindow(t) {
  const title = `other-${process.pid}-${Date.now()}`;
  startHelper('xmessage', ['-title', title, '-geometry', '500x300+400+200', 'another program'], { t });
  // (Below KWin's frame: not a child of the root window.)
  const win = await eventually(async () => {
    const found = await run('xdotool', ['search', '--name', `^${title}$`], { env: process.env }).catch(() => null);
    return found?.stdout.trim().split('\n')[0];
  }, 'the other window did not show');
  await run('xdotool', ['windowactivate', '--sync', win], { env: process.env });
  await eventually(async () => (await kwin()).windows.find((w) => w.caption === title)?.active,
                   'the other window did not get the focus');
  return win;
}

async function openApp(t, env = {}) {
  const pages = new DrivenPages(h.web);
  pages.serve('https://taverix.com/dashboard');
  const profile = h.profile();
  const app = h.launchApp({ profile, env: { ...SESSION_ENV, ...env } });
  const page = await pages.nextPage();
  const win = await eventually(() => windowOf(app.pid), 'KWin does not manage the window', 30000);
  return { app, page, profile, win };
}

// How many pixels of `rect` differ between two screenshots.
function changed(a, b, rect) {
  let n = 0;
  for (let y = rect.y; y < rect.y + rect.height; y++)
    for (let x = rect.x; x < rect.x + rect.width; x++)
      if (a.at(x, y).some((v, i) => Math.abs(v - b.at(x, y)[i]) > 40)) n++;
  return n;
}

test('KWin knows the window by its desktop entry and places it within the work area above the panel; the task manager shows the page\'s badge on its icon', async (t) => {
  const { app, page, win } = await openApp(t);
  assert.equal(win.resourceClass, 'com.taverix.desktop');
  assert.equal(win.desktopFileName, 'com.taverix.desktop');
  const { area } = await kwin();
  const screen = await h.x.rootSize();
  assert.ok(area.height < screen.height, `the panel takes room: ${JSON.stringify(area)}`);
  const f = win.frame;
  assert.ok(f.x >= area.x && f.y >= area.y && f.x + f.width <= area.x + area.width &&
            f.y + f.height <= area.y + area.height, `frame ${JSON.stringify(f)} within ${JSON.stringify(area)}`);

  // The task manager's button for the window (it tells the window manager
  // where it is): the badge is drawn at its icon's top right.
  const button = await eventually(async () => {
    const { icon } = await windowOf(app.pid);
    return icon.width > 0 && icon;
  }, 'the task manager shows no button for the window');
  assert.ok(button.y >= area.y + area.height, `the button is in the panel: ${JSON.stringify(button)}`);
  await h.x.pointerTo(f.x + 20, f.y + 200);  // no hover on the panel
  const corner = { x: button.x + Math.floor(button.width / 2), y: button.y, width: Math.ceil(button.width / 2),
                   height: Math.ceil(button.height / 2) };
  const before = await screenshot('no-badge');
  await page.run('await navigator.setAppBadge(7); return true;');
  await eventually(async () => changed(before, await screenshot('badge'), corner) > 20,
                   'no badge on the task manager\'s icon');
  await page.run('await navigator.clearAppBadge(); return true;');
  await eventually(async () => changed(before, await screenshot('badge-cleared'), corner) < 5,
                   'the badge stayed on the task manager\'s icon');
  assert.ok(app.running, app.output());
});

test('a notification shows in Plasma\'s popup and marks the window, which is behind another one; a click on the popup brings it forward', async (t) => {
  const { app, page } = await openApp(t);
  await otherWindow(t);
  await page.run('new Notification("Orders", { body: "Three new orders" }); return true;');
  const popup = await eventually(async () => (await kwin()).windows.find((w) => w.notification),
                                 'no notification popup');
  assert.equal((await windowOf(app.pid)).demandsAttention, true, 'the window asks for attention');
  await sleep(500);  // for the picture: the popup slides in
  await screenshot('notification');
  // Its text, below the header with the app's name and icon and the buttons.
  await h.x.click(popup.frame.x + popup.frame.width / 3, popup.frame.y + popup.frame.height * 0.7);
  await eventually(async () => (await windowOf(app.pid)).active, 'the window did not come forward');
  assert.equal((await windowOf(app.pid)).demandsAttention, false);
  assert.ok(app.running, app.output());
});

test('the tray icon shows in the panel\'s system tray; a click on it brings the window forward, its menu\'s item reaches the page', async (t) => {
  const { app, page } = await openApp(t);
  // A plain green icon, so that it can be found in the panel.
  await page.run(`
    const rgba = new Uint8Array(32 * 32 * 4);
    for (let i = 0; i < rgba.length; i += 4) rgba.set([0, 255, 0, 255], i);
    let text = '';
    for (const byte of rgba) text += String.fromCharCode(byte);
    const invoke = __TAVERIX__.core.invoke;
    const icon = await invoke('plugin:image|new', { rgba: btoa(text), width: 32, height: 32 });
    const menu = await invoke('plugin:menu|new', { items: [{ id: 'first', text: 'First' }, { id: 'second', text: 'Second' }] });
    window.heard = [];
    await __TAVERIX__.event.listen('menu', (e) => window.heard.push(e.payload));
    await invoke('plugin:tray|new', { id: 'main', icon, menu: menu.rid, showMenuOnLeftClick: false });
    return true;`);
  const { area } = await kwin();
  const screen = await h.x.rootSize();
  const icon = await eventually(async () => {
    const shot = await screenshot('tray');
    const xs = [];
    const ys = [];
    for (let y = area.height; y < screen.height; y++)
      for (let x = 0; x < screen.width; x++) {
        const [r, g, b] = shot.at(x, y);
        if (r < 40 && g > 215 && b < 40) { xs.push(x); ys.push(y); }
      }
    return xs.length > 20 && { x: Math.round(xs.reduce((s, v) => s + v) / xs.length),
                               y: Math.round(ys.reduce((s, v) => s + v) / ys.length) };
  }, 'no tray icon in the panel');

  await otherWindow(t);
  await h.x.click(icon.x, icon.y);
  await eventually(async () => (await windowOf(app.pid)).active, 'the window did not come forward');

  // The menu on a right click, Plasma's own; its first item taken with the
  // keys. (The pointer is on the icon still.)
  await run('xdotool', ['click', '3'], { env: process.env });
  await sleep(1000);
  await screenshot('tray-menu');
  await run('xdotool', ['key', 'Down', 'Return'], { env: process.env });
  const heard = await eventually(async () => {
    const events = await page.run('return window.heard;');
    return events.length > 0 && events;
  }, 'the page heard no menu item');
  assert.equal(JSON.stringify(heard).includes('first'), true, JSON.stringify(heard));
  assert.ok(app.running, app.output());
});

// The X server's time of now (the clock of its events' timestamps), as a
// launcher's click would carry it: the time of a property change on the
// root window, as xev hears it.
async function serverTime(t) {
  const xev = startHelper('xev', ['-root', '-event', 'property'], { t, stderr: 'keep' });
  await sleep(300);
  const name = `_TAVERIX_TIME_${process.pid}`;
  await run('xprop', ['-root', '-f', name, '8s', '-set', name, 'now'], { env: process.env });
  const line = await xev.waitLine(new RegExp(`\\(${name}\\), time \\d+`), { waitMs: 5000, take: 'line' });
  return Number(/time (\d+)/.exec(line)[1]);
}

test('a second launch with a launcher\'s startup id brings the window forward from behind another one', async (t) => {
  const { app, profile } = await openApp(t);
  await otherWindow(t);
  const id = `launcher-${process.pid}_TIME${await serverTime(t)}`;
  const second = h.launchApp({ profile, env: { ...SESSION_ENV, DESKTOP_STARTUP_ID: id } });
  assert.deepEqual(await second.waitExit(), { code: 0, signal: null }, second.output());
  await eventually(async () => (await windowOf(app.pid)).active, 'the window did not come forward');
  assert.ok(app.running, app.output());
});
