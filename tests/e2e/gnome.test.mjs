// The app's notifications under a real GNOME Shell (Debian's 43, headless:
// run-e2e.sh --gnome; elsewhere every test here skips). The shell is the
// notification server: a page's notification shows in its message tray under
// the app's name, and a click on it (its banner, or its entry in the list
// under the clock) brings the app's window forward, from minimised and from
// behind another program's window. The shell answers a click on a
// notification that has a default action with ActionInvoked and no
// activation token, and refuses the focus to a present without one (it
// posts "Taverix is ready" instead); the app leaves the action out there, and
// the shell activates the window itself. A download's notification keeps
// its action, and a click on it still shows the file in the file manager.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';

import { onGnome } from './lib/display.mjs';
import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';
import { eventually } from './lib/tools.mjs';

const h = useHarness();
const g = h.x;
const APP_ID = 'com.taverix.desktop';
const only = { skip: onGnome ? false : 'GNOME Shell only: run through run-e2e.sh --gnome' };

before(async () => {
  if (!onGnome) return;
  // The shell starts in the overview, and posts "Logged in as a privileged
  // user" for root.
  await g.evaluate('Main.overview.hide(); return true;');
  await g.clearMessages();
  // The app's desktop file, installed as a package installs it, in the
  // session's own data folder (gnome-session.sh sets XDG_DATA_HOME), its
  // Exec the program under test (GLib passes over a desktop file whose
  // program it cannot find): the shell names the app's notifications and
  // windows after it.
  const entry = readFileSync(new URL(`../../data/${APP_ID}.desktop`, import.meta.url), 'utf8')
    .replace(/^Exec=.*$/m, `Exec=${process.env.TAVERIX_BIN}`);
  writeFileSync(join(process.env.XDG_DATA_HOME, 'applications', `${APP_ID}.desktop`), entry);
  await eventually(() => g.evaluate(`return Shell.AppSystem.get_default().lookup_app('${APP_ID}.desktop') !== null;`),
                   'the shell does not see the desktop file');
});

// A dashboard to look at in the screenshots: the orders that the
// notifications tell of.
const DASHBOARD = `
  <h1>Orders</h1>
  <table border="1" cellpadding="6">
    <tr><th>Order</th><th>Status</th></tr>
    <tr><td>1</td><td>Ready to ship</td></tr><tr><td>2</td><td>Ready to ship</td></tr>
    <tr><td>3</td><td>Ready to ship</td></tr><tr><td>4</td><td>Ready to ship</td></tr>
  </table>`;

// The app on a driven dashboard, its window shown and focused.
async function openApp({ profile } = {}) {
  const driven = new DrivenPages(h.web);
  driven.serve(DASHBOARD_URL, { body: DASHBOARD });
  const app = h.launchApp({ profile });
  const page = await driven.nextPage();
  const win = await g.waitForWindow({ pid: app.pid });
  await eventually(async () => (await g.focusedWindow()) === win, 'the new window has no focus');
  return { app, page, win };
}

// Every notification title the tray holds, by source.
const trayTitles = async () =>
  (await g.messageSources()).flatMap((s) => s.notifications.map((n) => `${s.title}: ${n.title}`));

async function cameForward(win, app, what) {
  try {
    await eventually(async () => (await g.focusedWindow()) === win, `${what}: the window did not come forward`);
  } catch (error) {
    error.message += `\nthe tray: ${JSON.stringify(await trayTitles())}\n${app.output()}`;
    throw error;
  }
  assert.equal((await g.properties(win)).raw.minimized, false, what);
}

test('a click on a notification, its banner or its entry in the list, brings the window forward', only, async () => {
  const { app, page, win } = await openApp();
  const other = h.launchFloor('about:blank');
  const otherWin = await g.waitForWindow({ pid: other.pid });
  await g.minimize(otherWin);

  const cases = [
    { away: 'minimised', click: 'banner' },
    { away: 'behind another window', click: 'banner' },
    { away: 'minimised', click: 'list' },
    { away: 'behind another window', click: 'list' },
  ];
  let n = 0;
  for (const { away, click } of cases) {
    const what = `${click}, window ${away}`;
    const title = `Order ${++n}`;
    if (away === 'minimised') {
      await g.minimize(win);
      await eventually(async () => (await g.focusedWindow()) !== win, `${what}: the minimised window kept the focus`);
    } else {
      await g.activate(otherWin);
      await eventually(async () => (await g.focusedWindow()) === otherWin, `${what}: the other window has no focus`);
    }

    await page.run(`new Notification(${JSON.stringify(title)}, { body: 'Ready to ship' }); return true;`);
    const source = await eventually(async () => (await g.messageSources())
      .find((s) => s.notifications.some((m) => m.title === title)), `${what}: no notification in the tray`);
    assert.deepEqual({ title: source.title, app: source.app }, { title: 'Taverix', app: `${APP_ID}.desktop` }, what);
    assert.deepEqual(source.notifications.find((m) => m.title === title), { title, body: 'Ready to ship' }, what);

    let target;
    if (click === 'banner') {
      target = await eventually(() => g.restingBanner(title), `${what}: no banner`);
    } else {
      await g.showMessageList();
      target = await eventually(async () => (await g.messageListEntries()).find((e) => e.title === title),
                                `${what}: no entry in the list`);
    }
    if (n === 1) console.log(`screenshot of the banner: ${await g.screenshot('root', h.artifact('taverix-gnome-banner.png'))}`);
    await g.click(...g.centre(target.rect));
    await cameForward(win, app, what);
    if (click === 'list') await g.showMessageList(false);
    // A clicked notification leaves the tray; nothing else came instead
    // (the shell's "Taverix is ready" is what a refused present leaves).
    await eventually(async () => !(await trayTitles()).some((t) => t.endsWith(title)), `${what}: still in the tray`);
    assert.deepEqual(await trayTitles(), [], what);
  }
  const shot = await g.screenshot('root', h.artifact('taverix-gnome-click.png'));
  console.log(`screenshot after the last click: ${shot}`);
  assert.ok(app.running, app.output());
});

// A download's notification keeps its default action (showing a folder
// needs no focus), which the shell invokes on a click.
test('a click on a download\'s notification shows the file in the file manager', only, async (t) => {
  const fileManager = startHelper(process.env.TAVERIX_FAKE_FILE_MANAGER, [], { t, name: 'the fake file manager' });
  await fileManager.ready();
  const profile = h.profile();
  const folder = join(profile.root, 'Downloads');
  writeFileSync(join(profile.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${folder}"\n`);
  h.web.route('https://taverix.com/files/orders.csv', {
    headers: { 'content-type': 'text/csv' },
    body: 'order,status\n1,ready\n',
  });
  const { page, win } = await openApp({ profile });
  await g.minimize(win);
  await page.run(`const a = document.createElement('a');
    a.href = '/files/orders.csv'; a.download = 'orders.csv'; document.body.append(a); a.click(); a.remove();
    return true;`);
  const b = await eventually(() => g.restingBanner('Downloaded orders.csv'), 'no banner for the download', 30000);
  await g.click(...g.centre(b.rect));
  // On a loaded machine the banner can still be moving, or already going,
  // when the click comes; the notification then stays in the list under the
  // clock, where the user would click it next.
  let line = await fileManager.waitLine(/^ShowItems /, { waitMs: 5000, take: 'none' }).catch(() => null);
  if (line === null) {
    await g.showMessageList();
    const entry = await eventually(async () => (await g.messageListEntries())
      .find((e) => e.title === 'Downloaded orders.csv'), 'the download\'s notification is not in the list');
    await g.click(...g.centre(entry.rect));
    line = await fileManager.waitLine(/^ShowItems /, { waitMs: 15000, take: 'none' });
    await g.showMessageList(false);
  }
  assert.equal(line, `ShowItems ${pathToFileURL(join(folder, 'orders.csv')).href}`);
});
