// tools/demo as a newcomer runs it: the demo dashboard (examples/dashboard)
// served by the tool itself, the real app (TAVERIX_BIN) started by it, and
// the page's reports printed on its output. The test reads that output,
// clicks the page's buttons as a user would (XTEST), hears the app's icon
// badge through the fake dock (TAVERIX_FAKE_DOCK) and ends the tool as
// Ctrl+C would.
//
// TAVERIX_DEMO_SCREENSHOT=<file.png> also takes a picture of the window once
// the badge is set and orders.csv downloaded (docs/demo.png is made so; the
// fake dock is only needed for the test itself):
//
//   TAVERIX_BIN=$PWD/build/app/taverix TAVERIX_FAKE_DOCK=$PWD/build/tests/e2e/taverix-fake-dock \
//   TAVERIX_DEMO_SCREENSHOT=$PWD/docs/demo.png tests/e2e/run-e2e.sh tests/e2e/demo.test.mjs
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { parseGVariant } from './lib/dbus.mjs';
import { startHelper } from './lib/helper.mjs';
import * as x from './lib/x11.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// A sanitized build's app starts and answers slower.
const WAIT_MS = process.env.TAVERIX_E2E_SANITIZE === '1' ? 240000 : 60000;
const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts tools/demo; `lines` collects its output, `waitFor(pattern)` resolves
// with the first line that matches, `event(what)` with the detail of the next
// page report of that kind (a button click, the badge shown, ...).
function startDemo(t) {
  const demo = startHelper(join(root, 'tools', 'demo'), [process.env.TAVERIX_BIN], { t, name: 'tools/demo', stderr: 'keep' });
  const prefix = 'demo: page report demo-event ';
  return {
    child: demo.child,
    lines: demo.lines,
    exited: demo.exited,
    waitFor: (pattern, waitMs = WAIT_MS) => demo.waitLine(pattern, { waitMs, take: 'none' }),
    event: async (what, waitMs = WAIT_MS) => {
      const pattern = new RegExp(`^${prefix}\\{"what":"${what}"`);
      const line = await demo.waitLine(pattern, { waitMs, take: 'line' });
      return JSON.parse(line.slice(prefix.length)).detail;
    },
    stderr: () => demo.stderr,
  };
}

// The fake dock: `count()` resolves with the badge count of the next
// launcher-entry update it hears (null for none visible).
async function startDock(t) {
  const dock = startHelper(process.env.TAVERIX_FAKE_DOCK, [], { t, name: 'TAVERIX_FAKE_DOCK (the fake dock)' });
  await dock.ready();
  return {
    count: async () => {
      const line = await dock.waitLine(/^update /, { take: 'through' });
      const properties = parseGVariant(/^update \S+ \S+ \S+ (.*)$/.exec(line)[1]);
      return properties['count-visible'] ? properties.count : null;
    },
  };
}

test('tools/demo serves the dashboard and runs the app against it; the page reports, and shows what its buttons did', async (t) => {
  const dock = await startDock(t);
  const demo = startDemo(t);
  const started = await demo.waitFor(/^demo: serving https:\/\/taverix\.com\/dashboard .* is pid \d+$/);
  assert.match(started, /on 127\.0\.0\.1 \(proxy http:\/\/127\.0\.0\.1:\d+\)/);
  const pid = Number(/pid (\d+)$/.exec(started)[1]);

  const line = await demo.waitFor(/^demo: page report demo /);
  const report = JSON.parse(line.slice('demo: page report demo '.length));
  console.log(line);
  const failed = Object.entries(report.steps).filter(([, s]) => !s.ok);
  assert.deepEqual(failed, [], 'every step of the page worked');
  assert.equal(report.ok, true);
  assert.deepEqual(
    Object.keys(report.steps).sort(),
    ['app', 'app menu', 'context menu', 'events', 'image', 'notification', 'theme', 'tray icon', 'window'],
  );
  assert.match(report.steps.app.detail, /^Taverix \d+\.\d+\.\d+/);
  assert.equal(report.steps.image.detail.pixelsBack, true);
  assert.deepEqual(report.steps.image.detail.pngSize, { width: 48, height: 48 });
  // The app sends no window event at load (docs/commands.md says so).
  assert.deepEqual(report.windowEventsAtLoad, []);
  assert.equal(await dock.count(), null, 'the app starts with no badge');

  // Real clicks on the page's buttons, at the centres the page reported.
  const win = await x.waitForWindow({ pid });
  const frame = await x.geometry(win);
  const top = frame.y + frame.height - report.layout.innerHeight; // below the menubar
  const click = async (id) => {
    const at = report.layout.buttons[id];
    await x.click(frame.x + at.x, top + at.y);
    assert.equal(await demo.event('button'), id, `the click on ${id} in the page's log`);
  };

  // The badge: on the app's icon (the dock hears it) and on the page alike.
  for (const [id, count, shown] of [['badge-add', 1, '1 unread'], ['badge-add', 2, '2 unread'],
                                    ['badge-clear', null, ''], ['badge-add', 1, '1 unread']]) {
    await click(id);
    assert.equal(await dock.count(), count, `the icon's badge after ${id}`);
    assert.deepEqual(await demo.event('badge'), { count: count ?? 0, shown }, `the page's badge after ${id}`);
  }

  // orders.csv is downloaded on the click and not before.
  const downloaded = /^demo: the page downloaded orders\.csv$/;
  assert.equal(demo.lines.filter((l) => downloaded.test(l)).length, 0, 'a download at load');
  await click('download');
  await demo.waitFor(downloaded, 15000);

  if (process.env.TAVERIX_DEMO_SCREENSHOT) {
    await x.pointerTo(frame.x + frame.width - 10, frame.y + frame.height - 10); // off the buttons
    await sleep(1000); // the log's last lines painted
    await x.screenshot(win, process.env.TAVERIX_DEMO_SCREENSHOT);
  }

  // Compact cards: the button makes them visibly shorter (label and value on
  // one line); the cards' context menu, whose check item the button set, makes
  // them as they were again.
  await click('compact');
  const compact = await demo.event('compact');
  assert.equal(compact.on, true);
  assert.ok(compact.cardHeight < report.layout.cardHeight * 0.6,
            `compact cards ${compact.cardHeight} px high, ${report.layout.cardHeight} px before`);
  // A right click on a card, then its fourth item (past the separator). On a
  // loaded machine keys typed right after the menu shows can still reach the
  // page; then nothing is chosen, and the menu is closed and opened again.
  const card = { x: frame.x + report.layout.card.x, y: top + report.layout.card.y };
  for (let attempt = 1; ; attempt += 1) {
    await run('xdotool', ['mousemove', '--sync', String(card.x), String(card.y), 'click', '3'], { env: process.env });
    await sleep(300); // the menu maps and grabs the keyboard
    await run('xdotool', ['key', 'Down', 'Down', 'Down', 'Return'], { env: process.env });
    const chosen = await demo.event('menu', 5000).catch(() => undefined);
    if (chosen !== undefined) {
      assert.equal(chosen, 'compact');
      break;
    }
    assert.ok(attempt < 3, `nothing chosen in the cards' context menu in ${attempt} tries`);
    await run('xdotool', ['key', 'Escape'], { env: process.env });
    await sleep(500);
  }
  assert.deepEqual(await demo.event('compact'), { on: false, cardHeight: report.layout.cardHeight });

  // Ctrl+C: the tool ends the app and itself.
  demo.child.kill('SIGINT');
  const { code } = await demo.exited;
  assert.equal(code, 0, demo.stderr());
  await demo.waitFor(/^demo: the app ended/);
});
