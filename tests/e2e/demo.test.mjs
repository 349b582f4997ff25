// tools/demo as a newcomer runs it: the demo dashboard (examples/dashboard)
// served by the tool itself, the real app (TAVERIX_BIN) started by it, and
// the page's report printed on its output. The test only reads that output
// and ends the tool as Ctrl+C would.
//
// TAVERIX_DEMO_SCREENSHOT=<file.png> also takes a picture of the window once
// the page has reported (docs/demo.png is made so):
//
//   TAVERIX_BIN=$PWD/build/app/taverix TAVERIX_DEMO_SCREENSHOT=$PWD/docs/demo.png \
//     tests/e2e/run-e2e.sh tests/e2e/demo.test.mjs
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startHelper } from './lib/helper.mjs';
import * as x from './lib/x11.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// A sanitized build's app starts and answers slower.
const WAIT_MS = process.env.TAVERIX_E2E_SANITIZE === '1' ? 240000 : 60000;

// Starts tools/demo; `lines` collects its output, `waitFor(pattern)` resolves
// with the first line that matches.
function startDemo(t) {
  const demo = startHelper(join(root, 'tools', 'demo'), [process.env.TAVERIX_BIN], { t, name: 'tools/demo', stderr: 'keep' });
  return {
    child: demo.child,
    lines: demo.lines,
    exited: demo.exited,
    waitFor: (pattern, waitMs = WAIT_MS) => demo.waitLine(pattern, { waitMs, take: 'none' }),
    stderr: () => demo.stderr,
  };
}

test('tools/demo serves the dashboard, runs the app against it, and prints the page report', async (t) => {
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
    ['app', 'app menu', 'context menu', 'download', 'events', 'image', 'notification', 'theme', 'tray icon', 'window'],
  );
  assert.match(report.steps.app.detail, /^Taverix \d+\.\d+\.\d+/);
  assert.equal(report.steps.image.detail.pixelsBack, true);
  assert.deepEqual(report.steps.image.detail.pngSize, { width: 48, height: 48 });
  // The app sends no window event at load (docs/commands.md says so).
  assert.deepEqual(report.windowEventsAtLoad, []);
  await demo.waitFor(/^demo: the page downloaded orders\.csv$/);

  const win = await x.waitForWindow({ pid });
  if (process.env.TAVERIX_DEMO_SCREENSHOT) {
    await new Promise((resolve) => setTimeout(resolve, 1000)); // the log's last lines painted
    await x.screenshot(win, process.env.TAVERIX_DEMO_SCREENSHOT);
  }

  // Ctrl+C: the tool ends the app and itself.
  demo.child.kill('SIGINT');
  const { code } = await demo.exited;
  assert.equal(code, 0, demo.stderr());
  await demo.waitFor(/^demo: the app ended/);
});
