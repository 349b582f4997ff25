// Fatal start-up: the app's real start-up with a set-up step that fails
// (taverix-fatal-start) writes one line to standard error, naming the thread
// and the source location, and aborts, leaving no window and no helper
// process behind.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { test } from 'node:test';

import { useHarness } from './lib/harness.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Processes still in the process group `pgid`, as "pid command".
function groupMembers(pgid) {
  const members = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      // pid (comm) state ppid pgrp ...
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === pgid) members.push(`${pid} ${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))}`);
    } catch {
      // gone meanwhile
    }
  }
  return members;
}

async function waitGroupEmpty(pgid, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const members = groupMembers(pgid);
    if (members.length === 0 || Date.now() > deadline) return members;
    await sleep(100);
  }
}

// `message`: the text the line must end with, after the thread and the
// source location.
const CASES = [
  {
    arg: 'duplicate-window',
    message: /Failed to setup app: error encountered during setup hook: a window with label `main` already exists$/,
  },
  { arg: 'bad-url', message: /valid app url: \S.*$/ },
];

for (const { arg, message } of CASES) {
  test(`a set-up step that fails (${arg}) prints one line and aborts with no window left`, async () => {
    const app = h.launch(process.env.TAVERIX_FATAL_BIN, { args: [arg] });
    const { code, signal } = await app.waitExit(30000);
    assert.deepEqual({ code, signal }, { code: null, signal: 'SIGABRT' }, app.output());

    assert.equal(app.stdout, '', app.output());
    const lines = app.stderr.split('\n').filter((line) => line !== '');
    assert.equal(lines.length, 1, `exactly one line on stderr:\n${app.stderr}`);
    const [line] = lines;
    const thread = line.match(/\bthread 'main'/);
    const where = line.match(/\b[\w./-]+\.(?:cpp|hpp|cc|h):\d+\b/);
    const said = line.match(message);
    assert.ok(thread, `names the thread: ${line}`);
    assert.ok(where, `names a source location: ${line}`);
    assert.ok(said, `ends with ${message}: ${line}`);
    assert.ok(thread.index < said.index && where.index < said.index, `thread and location come first: ${line}`);

    assert.deepEqual(await h.x.visibleWindows({ pid: app.pid }), [], 'no window of the process');
    assert.deepEqual(await h.x.visibleWindows(), [], 'no window on the screen');
    assert.deepEqual(await waitGroupEmpty(app.pid), [], 'no helper process outlives the abort');
  });
}

// The shell's own start-up work failing is fatal too: the untouched app with
// no display to open says so once and aborts.
test('the app with no display to open prints one line and aborts', async () => {
  const app = h.launchApp({ env: { DISPLAY: '' } });
  const { code, signal } = await app.waitExit(30000);
  const lines = app.stderr.split('\n').filter((line) => line !== '');
  assert.equal(lines.length, 1, `exactly one line on stderr:\n${app.stderr}`);
  assert.match(lines[0], /display/, lines[0]);
  assert.deepEqual({ code, signal }, { code: null, signal: 'SIGABRT' }, app.output());
  assert.deepEqual(await waitGroupEmpty(app.pid), [], 'no helper process outlives the abort');
});
