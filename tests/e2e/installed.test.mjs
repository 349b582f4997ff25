// The installed package as the desktop meets it: TAVERIX_BIN is
// /usr/bin/taverix from the Debian package (tests/package/run.sh installs it
// and runs this file). The window's class is what the installed desktop
// entry promises, a notification names an icon that GTK's icon theme finds
// among the installed files, and a second launch hands over to the running
// app and ends at once.
//
// Besides the usual end-to-end variables: TAVERIX_ICON_LOOKUP, the
// taverix-icon-lookup tool from tests/package/.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const APP_ID = 'com.taverix.desktop';
const PREFIX = '/usr';
const DESKTOP_FILE = `${PREFIX}/share/applications/${APP_ID}.desktop`;

// The [Desktop Entry] group of a desktop file as { key: value }.
function desktopEntry(path) {
  const entry = {};
  let group;
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    const header = line.match(/^\[(.*)\]$/);
    if (header) group = header[1];
    const pair = line.match(/^([A-Za-z0-9-]+)=(.*)$/);
    if (group === 'Desktop Entry' && pair) entry[pair[1]] = pair[2];
  }
  return entry;
}

// Pids of the processes of this run whose program is `exe`.
function processesOf(exe) {
  const marker = `TAVERIX_E2E_RUN=${process.env.TAVERIX_E2E_RUN}`;
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === exe &&
        readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(marker);
    } catch {
      return false; // gone meanwhile
    }
  }).map(Number);
}

test('the installed app: its window class is the desktop entry\'s, its notification icon resolves', async () => {
  assert.equal(process.env.TAVERIX_BIN, `${PREFIX}/bin/taverix`, 'run against the installed program');
  const entry = desktopEntry(DESKTOP_FILE);
  assert.equal(`${PREFIX}/bin/${entry.Exec}`, process.env.TAVERIX_BIN, `Exec=${entry.Exec}`);

  const recorder = await h.startRecorder();
  const { app, win, seen } = await h.openDashboard(probePage({
    report: 'notified',
    probe: `const permission = await Notification.requestPermission();
            new Notification('Installed', { body: 'from the dashboard' });
            return permission;`,
  }), { report: 'notified' });
  assert.equal(seen, 'granted');

  // res_name and res_class; a dock matches StartupWMClass against the class.
  const [resName, resClass] = (await h.x.properties(win)).wmClass;
  assert.equal(resClass, entry.StartupWMClass, `WM_CLASS "${resName}", "${resClass}"`);

  const [shown] = await recorder.waitFor(1);
  assert.equal(shown.summary, 'Installed');
  assert.equal(shown.app_icon, APP_ID);
  assert.equal(shown.hints['desktop-entry'], APP_ID);
  assert.equal(entry.Icon, shown.app_icon, 'the desktop entry and the notification name one icon');

  // GTK's default icon theme over the installed data folders only (and a
  // fresh user folder), as a notification server would look the name up.
  const profile = h.profile('icons');
  const { stdout } = await promisify(execFile)(process.env.TAVERIX_ICON_LOOKUP, [shown.app_icon, '48'], {
    env: {
      DISPLAY: process.env.DISPLAY,
      HOME: profile.HOME,
      XDG_DATA_HOME: profile.XDG_DATA_HOME,
      XDG_DATA_DIRS: `${PREFIX}/share`,
      NO_AT_BRIDGE: '1',
    },
  });
  const png = `${PREFIX}/share/icons/hicolor/48x48/apps/${APP_ID}.png`;
  assert.equal(stdout.trim(), `${png} 48x48`);
  assert.ok(existsSync(png));
  assert.ok(app.running, app.output());
});

test('a second launch of the installed app ends within a second with status 0; one window, one process', async () => {
  const profile = h.profile();
  const first = await h.openDashboard(probePage({ report: 'ready', probe: 'return true;' }),
                                      { report: 'ready', profile });
  assert.deepEqual(processesOf(process.env.TAVERIX_BIN), [first.app.pid]);

  const started = Date.now();
  const second = h.launchApp({ profile });
  const ended = await second.waitExit(5000);
  const tookMs = Date.now() - started;
  console.log(`the second launch ended after ${tookMs} ms`);
  assert.deepEqual(ended, { code: 0, signal: null }, second.output());
  assert.ok(tookMs <= 1000, `the second launch took ${tookMs} ms`);
  assert.equal(second.stderr, '', second.output());

  // Let a window the second launch might have opened show up before looking.
  await sleep(500);
  assert.deepEqual(await h.x.visibleWindows(), [first.win], 'one window on the screen');
  assert.deepEqual(processesOf(process.env.TAVERIX_BIN), [first.app.pid], 'one app process');
  assert.ok(first.app.running, first.app.output());

  // The running app still closes normally.
  await h.x.close(first.win);
  assert.deepEqual(await first.app.waitExit(), { code: 0, signal: null }, first.app.output());
});
