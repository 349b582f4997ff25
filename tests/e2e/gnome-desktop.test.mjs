// The app on a GNOME Shell desktop as most users have it: Debian's 43 with
// its dock (Dash to Dock) and its tray (the AppIndicator extension), run
// through run-e2e.sh --gnome --extensions (elsewhere every test here skips).
// What the test reads is the shell's own state, through Eval: the window's
// app, the dock's icon for the app and what it draws on it, the tray's icon
// in the top bar and its menu, the message tray's sources, the focus.
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { onGnome } from './lib/display.mjs';
import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';
import { eventually } from './lib/tools.mjs';

const h = useHarness();
const g = h.x;
const APP_ID = 'com.taverix.desktop';
const DOCK = 'dash-to-dock@micxgx.gmail.com';
const TRAY = 'ubuntu-appindicators@ubuntu.com';
const withExtensions = onGnome && process.env.TAVERIX_E2E_GNOME_EXTENSIONS === '1';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const only = { skip: withExtensions ? false : 'GNOME Shell with its extensions only: run-e2e.sh --gnome --extensions' };

// The dock's icon of the app (shell-side code: a variable `icon`, null while
// the dock shows none).
const DOCK_ICON = `const dock = Main.extensionManager.lookup('${DOCK}').stateObj.dockManager.mainDock;
  const icon = dock.dash.getAppIcons().find((i) => i.app.get_id() === '${APP_ID}.desktop') ?? null;`;

// What the dock shows on the app's icon: whether it is there, running and
// focused, the badge's text (null when hidden), whether the icon calls for
// attention (dances).
async function dockIcon() {
  return g.evaluate(`${DOCK_ICON} if (!icon) return null;
    const badge = icon._indicator._indicators.find((i) => i._notificationBadgeBin);
    return { running: Boolean(icon.running), focused: Boolean(icon.focused), urgent: Boolean(icon.urgent),
             badge: badge._notificationBadgeBin.visible ? badge._notificationBadgeLabel.text : null,
             rect: (() => { const [x, y] = icon.get_transformed_position();
               const [width, height] = icon.get_transformed_size(); return { x, y, width, height }; })() };`);
}

// The shell's and the app's pids differ in nothing here (one pid namespace),
// so the tray's icon of the app is the one whose item name carries its pid.
async function trayIcon(pid) {
  return g.evaluate(`const found = Object.entries(Main.panel.statusArea)
      .find(([key, a]) => key.startsWith('appindicator-') && a?._indicator?.uniqueId?.startsWith('org.kde.StatusNotifierItem-${pid}-'));
    if (!found) return null;
    const [key, a] = found;
    const [x, y] = a.get_transformed_position(); const [width, height] = a.get_transformed_size();
    return { key, visible: a.visible && a.mapped, menuOpen: a.menu.isOpen, gicon: a._icon?.gicon?.constructor.name ?? null,
             items: a.menu._getMenuItems().map((m) => m.label?.text ?? null),
             rect: { x, y, width, height } };`);
}

// The entries of the open menu of tray icon `key`, with where they are.
async function trayMenuItems(key) {
  return g.evaluate(`const a = Main.panel.statusArea[${JSON.stringify(key)}];
    return a.menu._getMenuItems().filter((m) => m.mapped).map((m) => {
      const [x, y] = m.get_transformed_position(); const [width, height] = m.get_transformed_size();
      return { label: m.label?.text ?? null, rect: { x, y, width, height } }; });`);
}

before(async () => {
  if (!withExtensions) return;
  await eventually(() => g.evaluate(`return [${JSON.stringify(DOCK)}, ${JSON.stringify(TRAY)}]
    .every((uuid) => Main.extensionManager.lookup(uuid)?.state === 1) || undefined;`), 'the extensions are not enabled');
  await g.evaluate('Main.overview.hide(); return true;');
  await g.clearMessages();
  // Installed as a package installs them, in the session's own data folder:
  // the desktop file (its Exec the program under test) and the icons.
  const data = process.env.XDG_DATA_HOME;
  const entry = readFileSync(new URL(`../../data/${APP_ID}.desktop`, import.meta.url), 'utf8')
    .replace(/^Exec=.*$/m, `Exec=${process.env.TAVERIX_BIN}`);
  mkdirSync(join(data, 'icons'), { recursive: true });
  cpSync(process.env.TAVERIX_ICONS, join(data, 'icons', 'hicolor'), { recursive: true });
  writeFileSync(join(data, 'applications', `${APP_ID}.desktop`), entry);
  await eventually(() => g.evaluate(`return Shell.AppSystem.get_default().lookup_app('${APP_ID}.desktop') !== null || undefined;`),
                   'the shell does not see the desktop file');
});

// Every notification title the message tray holds, by source.
const trayTitles = async () =>
  (await g.messageSources()).flatMap((s) => s.notifications.map((n) => `${s.title}: ${n.title}`));

async function openApp({ profile } = {}) {
  await g.clearMessages();
  const driven = new DrivenPages(h.web);
  driven.serve(DASHBOARD_URL, { body: '<h1>Orders</h1><p>4 ready to ship</p>' });
  const app = h.launchApp({ profile });
  const page = await driven.nextPage();
  const win = await g.waitForWindow({ pid: app.pid });
  await eventually(async () => (await g.focusedWindow()) === win || undefined, 'the new window has no focus');
  return { app, page, win };
}

test('the window, its dock icon and its notification carry the app\'s id, name and icon; the page\'s badge shows on the dock', only, async () => {
  const { app, page, win } = await openApp();
  const props = await g.properties(win);
  assert.deepEqual([props.appId, props.app], [APP_ID, `${APP_ID}.desktop`]);

  // The icon the dock draws for the app: the theme's, as installed.
  const icon = await g.evaluate(`${DOCK_ICON}
    const gicon = icon?.app.get_icon();
    const found = gicon && Main.extensionManager.lookup('${DOCK}').stateObj.dockManager.iconTheme.lookup_by_gicon(gicon, 48, 0);
    return { name: gicon?.to_string() ?? null, file: found?.get_filename() ?? null };`);
  assert.deepEqual(icon, { name: APP_ID, file: join(process.env.XDG_DATA_HOME, 'icons/hicolor/48x48/apps', `${APP_ID}.png`) });
  const shown = await eventually(async () => {
    const now = await dockIcon();
    return now?.focused ? now : undefined;
  }, 'the dock shows no focused icon for the app');
  assert.deepEqual([shown.running, shown.urgent, shown.badge], [true, false, null]);

  await page.run('await navigator.setAppBadge(7); return true;');
  await eventually(async () => (await dockIcon()).badge === '7' || undefined, 'no badge on the dock');
  await page.run('new Notification("Order 5", { body: "Ready to ship" }); return true;');
  const source = await eventually(async () => (await g.messageSources())
    .find((s) => s.notifications.some((n) => n.title === 'Order 5')), 'no notification in the tray');
  assert.deepEqual([source.title, source.app], ['Taverix', `${APP_ID}.desktop`]);
  const sourceIcon = await g.evaluate(`const s = Main.messageTray.getSources().find((s) => s.title === 'Taverix');
    return s.createIcon(32).gicon?.to_string() ?? null;`);
  assert.equal(sourceIcon, APP_ID);
  await g.showMessageList();
  await eventually(async () => (await g.messageListEntries()).some((e) => e.title === 'Order 5') || undefined,
                   'not in the list under the clock');
  console.log(`screenshot: ${await g.screenshot('root', h.artifact('taverix-gnome-desktop-list.png'))}`);
  await g.showMessageList(false);

  await page.run('await navigator.clearAppBadge(); return true;');
  await eventually(async () => (await dockIcon()).badge === null || undefined, 'the badge stayed');
  assert.ok(app.running, app.output());
});

// Shell-side: what the shell sees happen, in order: the focus moving, and
// every launcher entry's Update with its `urgent`. Started once per shell,
// emptied by each call.
const RECORD = `if (!global.__taverixLog) {
    const log = global.__taverixLog = [];
    global.display.connect('notify::focus-window', () => log.push('focus ' + (global.display.focus_window?.get_title() ?? 'none')));
    imports.gi.Gio.DBus.session.signal_subscribe(null, 'com.canonical.Unity.LauncherEntry', 'Update', null, null, 0,
      (c, sender, path, iface, signal, params) => log.push('urgent ' + params.recursiveUnpack()[1].urgent));
  }
  return global.__taverixLog.splice(0);`;
const record = () => g.evaluate(RECORD);

// The seat of the headless shell has no keyboard, as a tablet's has none:
// GTK then never makes a window active (that takes the keyboard), and only
// the compositor's "activated" tells the app that its window has the focus.
test('`urgent` follows the focus: never set for a window that opens focused, not even by a notification at load; set by one while another window has the focus, and cleared on focus', only, async () => {
  await g.clearMessages();
  await record();
  const driven = new DrivenPages(h.web);
  driven.serve(DASHBOARD_URL, { body: '<h1>Orders</h1>', early: 'new Notification("At load"); return null;' });
  const app = h.launchApp();
  const page = await driven.nextPage();
  const win = await g.waitForWindow({ pid: app.pid });
  await eventually(async () => (await g.messageSources()).some((s) => s.notifications.some((n) => n.title === 'At load')) || undefined,
                   'the notification at load is not in the tray');
  await page.run(`window.focusEvents = [];
    for (const name of ['window:focus', 'window:blur']) await __TAVERIX__.event.listen(name, (e) => window.focusEvents.push(e.event));
    return true;`);
  const focused = () => page.run("return __TAVERIX__.core.invoke('plugin:window|is_focused', {});");
  await eventually(async () => (await g.focusedWindow()) === win || undefined, 'the new window has no focus');
  assert.equal(await focused(), true, 'the page is told its window has the focus');
  await sleep(300);
  let log = await record();
  assert.ok(log.includes('urgent false') && !log.includes('urgent true'), `at start: ${log.join(', ')}`);

  const other = h.launchFloor('about:blank');
  const otherWin = await g.waitForWindow({ pid: other.pid });
  await g.activate(otherWin);
  await eventually(async () => (await g.focusedWindow()) === otherWin || undefined, 'the other window has no focus');
  await eventually(async () => (await focused()) === false || undefined, 'the page is told its window still has the focus');
  await page.run('new Notification("While away"); return true;');
  await eventually(async () => (await dockIcon()).urgent || undefined, 'the dock\'s icon does not call for attention');
  console.log(`screenshot: ${await g.screenshot('root', h.artifact('taverix-gnome-attention.png'))}`);

  await g.activate(win);
  await eventually(async () => !(await dockIcon()).urgent || undefined, 'the dock\'s icon still calls for attention');
  log = await record();
  assert.deepEqual(log.filter((e) => e.startsWith('urgent ')), ['urgent true', 'urgent false'], log.join(', '));
  assert.equal(await focused(), true);
  assert.deepEqual(await page.run('return window.focusEvents;'), ['window:blur', 'window:focus']);
  assert.ok(app.running, app.output());
});

// A double click as a hand makes it: two presses within the double-click
// time at one place.
async function doubleClick(x, y) {
  await g.pointerTo(x, y);
  await sleep(150);
  const button = (state) => `global.__taverixPointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
    Clutter.ButtonState.${state}); return true;`;
  for (let i = 0; i < 2; i++) {
    await g.evaluate(button('PRESSED'));
    await sleep(30);
    await g.evaluate(button('RELEASED'));
    await sleep(30);
  }
}

test('the tray: the page\'s icon in the top bar, its menu opened with a click and an item chosen there reaching the page; a double click brings the window forward', only, async () => {
  const { app, page, win } = await openApp();
  await page.run(`window.heard = [];
    await __TAVERIX__.event.listen('menu', (e) => window.heard.push({ menu: e.payload }));
    await __TAVERIX__.event.listen('tray', (e) => window.heard.push(e.payload));
    const menu = await __TAVERIX__.core.invoke('plugin:menu|new', { items: [
      { id: 'open', text: 'Open orders' }, { kind: 'separator' }, { id: 'mute', text: 'Mute for an hour' }] });
    // The icon: a red disc with the number of orders, drawn here.
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 32;
    const draw = canvas.getContext('2d');
    draw.fillStyle = '#d32f2f'; draw.beginPath(); draw.arc(16, 16, 15, 0, 2 * Math.PI); draw.fill();
    draw.fillStyle = '#fff'; draw.font = 'bold 20px sans-serif'; draw.textAlign = 'center'; draw.fillText('4', 16, 23);
    const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const icon = await __TAVERIX__.image.fromBytes(new Uint8Array(await png.arrayBuffer()));
    window.tray = await __TAVERIX__.core.invoke('plugin:tray|new', { id: 'main', menu: menu.rid, icon: icon.rid, tooltip: 'Taverix: 4 orders' });
    return true;`);
  const icon = await eventually(async () => {
    const now = await trayIcon(app.pid);
    return now?.visible && now.rect.width > 0 ? now : undefined;
  }, 'no tray icon in the top bar');
  // The extension reads the item's Id and Menu again a second after the
  // item's name gets its owner; the menu is there from then on (on a loaded
  // machine the extension's reading can take longer than 15 s).
  await eventually(async () => (await trayIcon(app.pid))?.items.length === 3 || undefined, 'the icon has not the page\'s menu',
                   30000);
  await g.click(...g.centre(icon.rect));
  await eventually(async () => (await trayIcon(app.pid))?.menuOpen || undefined, 'the icon\'s menu did not open');
  const items = await eventually(async () => {
    const now = await trayMenuItems(icon.key);
    return now.some((i) => i.label === 'Open orders') ? now : undefined;
  }, 'the menu shows not the page\'s items');
  console.log(`screenshot: ${await g.screenshot('root', h.artifact('taverix-gnome-tray-menu.png'))}`);
  await g.click(...g.centre(items.find((i) => i.label === 'Mute for an hour').rect));
  await eventually(async () => (await page.run('return window.heard;')).length > 0 || undefined, 'the page heard no menu event');
  assert.deepEqual(await page.run('return window.heard.splice(0);'), [{ menu: 'mute' }]);
  assert.equal((await trayIcon(app.pid)).menuOpen, false);

  // Without a menu the icon is activated, by a double click.
  await page.run(`await __TAVERIX__.core.invoke('plugin:tray|set_menu', { rid: window.tray.rid, menu: null }); return true;`);
  const other = h.launchFloor('about:blank');
  const otherWin = await g.waitForWindow({ pid: other.pid });
  for (const away of ['behind another window', 'minimised']) {
    if (away === 'minimised') await g.minimize(win);
    else await g.activate(otherWin);
    await eventually(async () => (await g.focusedWindow()) !== win || undefined, `${away}: the window kept the focus`);
    await doubleClick(...g.centre(icon.rect));
    await eventually(async () => (await g.focusedWindow()) === win || undefined, `${away}: the window did not come forward`);
    assert.equal((await g.properties(win)).raw.minimized, false, away);
    // One Activate from the host, one click for the page, where the
    // pointer was.
    const heard = await eventually(async () => {
      const now = await page.run('return window.heard;');
      return now.length > 0 ? now : undefined;
    }, `${away}: the page heard no tray event`);
    await sleep(300);
    assert.deepEqual(await page.run('return window.heard.splice(0);'), heard, `${away}: one event`);
    const [x, y] = g.centre(icon.rect);
    assert.deepEqual(heard, [{ id: 'main', kind: 'click', button: 'Left', position: { x, y } }], away);
  }
  console.log(`screenshot: ${await g.screenshot('root', h.artifact('taverix-gnome-tray-activated.png'))}`);
  assert.deepEqual(await trayTitles(), [], 'nothing in the message tray');
  assert.ok(app.running, app.output());
});

// A second launch from the dash or the app grid carries the token the
// shell makes for the programs it starts; one from a terminal carries none,
// and the shell then keeps the focus where it is, marks the window and
// posts "“Taverix” is ready" instead.
test('a second launch with the shell\'s token brings the window forward, from behind another window and from minimised; one without only marks it', only, async () => {
  const profile = h.profile();
  const { app, win } = await openApp({ profile });
  const other = h.launchFloor('about:blank');
  const otherWin = await g.waitForWindow({ pid: other.pid });
  for (const away of ['behind another window', 'minimised', 'without a token']) {
    if (away === 'minimised') await g.minimize(win);
    else await g.activate(otherWin);
    await eventually(async () => (await g.focusedWindow()) !== win || undefined, `${away}: the window kept the focus`);
    const token = away === 'without a token' ? null : await g.evaluate(`const info = imports.gi.Gio.DesktopAppInfo.new('${APP_ID}.desktop');
      return global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1).get_startup_notify_id(info, []);`);
    const second = h.launchApp({ profile, env: token ? { XDG_ACTIVATION_TOKEN: token } : {} });
    assert.deepEqual(await second.waitExit(30000), { code: 0, signal: null }, second.output());
    if (token) {
      await eventually(async () => (await g.focusedWindow()) === win || undefined, `${away}: the window did not come forward`);
      assert.equal((await g.properties(win)).raw.minimized, false, away);
      assert.equal((await dockIcon()).urgent, false, away);
    } else {
      await eventually(async () => (await dockIcon()).urgent || undefined, `${away}: the window is not marked`);
      assert.equal(await g.focusedWindow(), otherWin, away);
      assert.deepEqual(await trayTitles(), ['Taverix: Taverix'], away);
      console.log(`screenshot: ${await g.screenshot('root', h.artifact('taverix-gnome-second-launch-bare.png'))}`);
    }
  }
  assert.ok(app.running, app.output());
});
