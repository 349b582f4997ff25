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
// so the tray's icon of the app is the one whose bus name carries its pid.
async function trayIcon(pid) {
  return g.evaluate(`const found = Object.entries(Main.panel.statusArea)
      .find(([key, a]) => key.startsWith('appindicator-') && a?._indicator?.busName?.startsWith('org.kde.StatusNotifierItem-${pid}-'));
    if (!found) return null;
    const [key, a] = found;
    const [x, y] = a.get_transformed_position(); const [width, height] = a.get_transformed_size();
    return { key, visible: a.visible && a.mapped, menuOpen: a.menu.isOpen,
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

async function openApp({ profile } = {}) {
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
  assert.equal(await g.focusedWindow(), win);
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

  await g.activate(win);
  await eventually(async () => !(await dockIcon()).urgent || undefined, 'the dock\'s icon still calls for attention');
  log = await record();
  assert.deepEqual(log.filter((e) => e.startsWith('urgent ')), ['urgent true', 'urgent false'], log.join(', '));
  assert.equal(await focused(), true);
  assert.deepEqual(await page.run('return window.focusEvents;'), ['window:blur', 'window:focus']);
  assert.ok(app.running, app.output());
});
