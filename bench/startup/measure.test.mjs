// The readings behind the benchmark's figures, on real processes and plain
// numbers: which processes belong to a launch, and how a figure is judged
// against its target.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import { cpuTicksOf, measureTree, parentOf, processTree } from './proc.mjs';
import { judge, median, MiB } from './report.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

test('a launch counts its descendants and its escaped helpers, nothing else', async () => {
  const marker = `TAVERIX_BENCH_LAUNCH=measure-${process.pid}`;
  // The root keeps a child of its own and starts a grandchild whose parent
  // exits at once, so that it is reparented away from the root (as a
  // double-forking crash handler is). Each writes its pid to stdout.
  const root = spawn('sh', ['-c', 'sleep 30 & echo $!; (sleep 30 & echo $!); wait'], {
    env: { ...process.env, TAVERIX_BENCH_LAUNCH: marker.split('=')[1] },
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  const unrelated = spawn('sleep', ['30'], { stdio: 'ignore' });
  try {
    let out = '';
    root.stdout.on('data', (chunk) => { out += chunk; });
    while (out.trim().split('\n').length < 2) await sleep(20);
    const [child, escaped] = out.trim().split('\n').map(Number);
    await sleep(100); // the subshell has exited: the grandchild is an orphan now

    const withMarker = processTree(root.pid, marker);
    assert.deepEqual([root.pid, child, escaped].every((pid) => withMarker.includes(pid)), true,
                     `${withMarker} misses one of ${root.pid} ${child} ${escaped}`);
    assert.equal(withMarker.includes(unrelated.pid), false);
    assert.equal(withMarker.includes(process.pid), false);
    assert.equal(processTree(root.pid).includes(escaped), false, 'the orphan is not a descendant');

    const reading = measureTree(root.pid, marker);
    assert.equal(reading.processes, withMarker.length);
    assert.ok(reading.pssKiB > reading.anonShmemKiB && reading.anonShmemKiB > 0, JSON.stringify(reading));
    assert.deepEqual(new Set(reading.names), new Set(['sh', 'sleep']));
  } finally {
    process.kill(-root.pid, 'SIGKILL');
    unrelated.kill('SIGKILL');
  }
});

test('a process that is gone is an empty tree', () => {
  assert.deepEqual(processTree(2 ** 22 + 1), []);
  assert.deepEqual(measureTree(2 ** 22 + 1), { pssKiB: 0, anonShmemKiB: 0, cpuMs: 0, processes: 0, pids: [], names: [] });
});

test('the parent and the CPU time are read after the last parenthesis of the command name', () => {
  // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
  const stat = (comm) => `42 (${comm}) S 7 42 42 0 -1 4194560 100 0 0 0 30 12 5 1 20 0 1 0`;
  for (const comm of ['a) b (c)', 'Web Content', 'x']) {
    assert.equal(parentOf(stat(comm)), 7, comm);
    assert.equal(cpuTicksOf(stat(comm)), 48, comm);
  }
  assert.equal(parentOf('garbage'), undefined);
  assert.equal(cpuTicksOf('42 (short) S 7'), undefined);
});

test('medians of odd and even counts, ignoring missing values', () => {
  assert.equal(median([3, 1, 2]), 2);
  assert.equal(median([4, 1, 3, 2]), 2.5);
  assert.equal(median([5, undefined, 1, NaN]), 3);
  assert.equal(median([]), undefined);
});

test('every target is judged on the right side of its limit', () => {
  const base = { floor: { startupMs: 1000, pssLoadKiB: 1000, pssLaterKiB: 1000 },
                 chromium: { startupMs: 1000, pssLoadKiB: 1000, pssLaterKiB: 1000 } };
  const verdict = (taverix, id, summaries = base) =>
    judge({ ...summaries, taverix }).find((r) => r.id === id).verdict;
  const cases = [
    // [app's figures, target, verdict]
    [{ startupMs: 1050 }, 'startup-floor', 'PASS'], // "within 5%" includes 5%
    [{ startupMs: 1051 }, 'startup-floor', 'MISS'],
    [{ startupMs: 700 }, 'startup-floor', 'PASS'], // below the floor is fine
    [{ pssLaterKiB: 1060 }, 'pss-later-floor', 'MISS'],
    [{ startupMs: 799 }, 'startup-chromium', 'PASS'],
    [{ startupMs: 800 }, 'startup-chromium', 'MISS'], // "below 0.8x" excludes 0.8x
    [{ pssLoadKiB: 849 }, 'pss-load-chromium', 'PASS'],
    [{ pssLoadKiB: 850 }, 'pss-load-chromium', 'MISS'],
    [{ binaryBytes: MiB - 1 }, 'binary-size', 'PASS'],
    [{ binaryBytes: MiB }, 'binary-size', 'MISS'],
    [{}, 'startup-floor', 'n/a'], // the app's figure is missing
  ];
  for (const [taverix, id, expected] of cases) {
    assert.equal(verdict(taverix, id), expected, `${id} with ${JSON.stringify(taverix)}`);
  }
  // A baseline that was not measured gives no verdict, never a PASS.
  assert.equal(verdict({ startupMs: 1 }, 'startup-chromium', { floor: base.floor }), 'n/a');
});
