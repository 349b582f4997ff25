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
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as x from './lib/x11.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// A sanitized build's app starts and answers slower.
const WAIT_MS = process.env.TAVERIX_E2E_SANITIZE === '1' ? 240000 : 60000;

// Starts tools/demo; `lines` collects its output, `waitFor(pattern)` resolves
// with the first line that matches.
function startDemo(t) {
  const child = spawn(join(root, 'tools', 'demo'), [process.env.TAVERIX_BIN], {
    env: process.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  let stderr = '';
  const waiters = new Set();
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    partial += text;
    const complete = partial.split('\n');
    partial = complete.pop();
    for (const line of complete) {
      lines.push(line);
      for (const waiter of waiters) waiter(line);
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { stderr += text; });
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  t.after(() => child.kill('SIGKILL'));

  const waitFor = (pattern, timeoutMs = WAIT_MS) => new Promise((resolve, reject) => {
    const found = lines.find((line) => pattern.test(line));
    if (found) return resolve(found);
    const timer = setTimeout(() => {
      waiters.delete(check);
      reject(new Error(`no line matching ${pattern} within ${timeoutMs} ms\n--- output ---\n${lines.join('\n')}\n--- stderr ---\n${stderr}`));
    }, timeoutMs);
    const check = (line) => {
      if (!pattern.test(line)) return;
      clearTimeout(timer);
      waiters.delete(check);
      resolve(line);
    };
    waiters.add(check);
    exited.then(({ code, signal }) => {
      if (!waiters.has(check)) return;
      clearTimeout(timer);
      waiters.delete(check);
      reject(new Error(`tools/demo ended (${signal ?? `status ${code}`}) before ${pattern}\n${lines.join('\n')}\n${stderr}`));
    });
  });
  return { child, lines, waitFor, exited, stderr: () => stderr };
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
