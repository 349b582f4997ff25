// The readings behind the benchmark's figures, on real processes and plain
// numbers: which processes belong to a launch, and how a figure is judged
// against its target.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import { etagOf, matchesEtag } from './page.mjs';
import { cpuTicksOf, idleDelta, measureTree, parentOf, processTree, threadSnapshot } from './proc.mjs';
import { IDLE_CORE_SHARE, judge, judgeIdle, median, MiB, pairedInterval, roleOf } from './report.mjs';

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
  assert.deepEqual(measureTree(2 ** 22 + 1),
                   { pssKiB: 0, anonShmemKiB: 0, cpuMs: 0, processes: 0, pids: [], names: [], byProcess: [] });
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

test('the paired interval: rounds stay together, only shared rounds count, the same runs give the same interval', () => {
  const runs = (values) => values.map((startupMs, round) => ({ round, startupMs }));
  // One program always 0.8x the other, however much the rounds differ.
  const steady = pairedInterval(runs([800, 1600, 880, 1200]), runs([1000, 2000, 1100, 1500]), 'startupMs');
  assert.deepEqual(steady, { rounds: 4, ratio: 0.8, low: 0.8, high: 0.8 });

  // Noisy rounds: the interval holds the point estimate and is repeatable.
  const a = runs([950, 1300, 1010, 1180, 900, 1250, 1100]);
  const b = runs([1000, 1200, 1050, 1100, 1000, 1300, 1020]);
  const noisy = pairedInterval(a, b, 'startupMs');
  assert.ok(noisy.low < noisy.ratio && noisy.ratio < noisy.high, JSON.stringify(noisy));
  assert.deepEqual(pairedInterval(a, b, 'startupMs'), noisy);

  // A round one program lost (a failed launch) is left out, not misaligned.
  const lost = pairedInterval(runs([800, 1600, 880]).filter((r) => r.round !== 1),
                              runs([1000, 2000, 1100]), 'startupMs');
  assert.equal(lost, undefined); // two shared rounds are too few
  const shifted = pairedInterval([{ round: 0, startupMs: 800 }, { round: 2, startupMs: 880 }, { round: 3, startupMs: 1200 }],
                                 runs([1000, 9999, 1100, 1500]), 'startupMs');
  assert.deepEqual(shifted, { rounds: 3, ratio: 0.8, low: 0.8, high: 0.8 });
});

test('every target is judged on the right side of its limit', () => {
  const base = { floor: { startupMs: 1000, pssLoadKiB: 1000, pssLaterKiB: 1000 },
                 chromium: { startupMs: 1000, pssLoadKiB: 1000, pssLaterKiB: 1000 } };
  const verdict = (taverix, id, summaries = base) =>
    judge({ ...summaries, taverix }).find((r) => r.id === id).verdict;
  const cases = [
    // [app's figures, target, verdict]
    [{ startupMs: 1000 }, 'startup-floor', 'PASS'], // "at most" includes the floor itself
    [{ startupMs: 1001 }, 'startup-floor', 'MISS'],
    [{ startupMs: 700 }, 'startup-floor', 'PASS'],
    [{ pssLaterKiB: 999 }, 'pss-later-floor', 'PASS'],
    [{ pssLaterKiB: 1000 }, 'pss-later-floor', 'MISS'], // "below" excludes the floor itself
    [{ startupMs: 800 }, 'startup-chromium', 'PASS'],
    [{ startupMs: 801 }, 'startup-chromium', 'MISS'],
    [{ pssLoadKiB: 850 }, 'pss-load-chromium', 'PASS'],
    [{ pssLoadKiB: 851 }, 'pss-load-chromium', 'MISS'],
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

test('a 304 answers exactly the requests that name the current bytes', () => {
  const tag = etagOf('<p>dashboard</p>');
  assert.equal(tag, etagOf('<p>dashboard</p>'));
  assert.notEqual(tag, etagOf('<p>dashboard!</p>'));
  const cases = [
    [tag, true],
    [`W/${tag}`, true], // If-None-Match compares weakly
    [`"other", ${tag}`, true],
    ['*', true],
    ['"other"', false],
    [tag.slice(1, -1), false], // unquoted is another tag
    ['', false],
    [undefined, false], // no validator: a full answer
  ];
  for (const [header, expected] of cases) assert.equal(matchesEtag(header, tag), expected, String(header));
});

test('idle readings: CPU and wake-ups over the window, per process and per thread', async () => {
  // A child that wakes every 20 ms, and a thread-level reading of it.
  const child = spawn('sh', ['-c', 'while :; do sleep 0.02; done'], { stdio: 'ignore' });
  try {
    await sleep(100);
    const before = threadSnapshot([child.pid]);
    await sleep(1000);
    const after = threadSnapshot([child.pid]);
    const d = idleDelta(before, after);
    assert.equal(d.processes.length, 1);
    const [shell] = d.processes;
    assert.equal(shell.pid, child.pid);
    const main = d.threads.find((t) => t.main);
    assert.equal(main.tid, child.pid);
    // The shell waits for each sleep: roughly 50 wake-ups a second.
    assert.ok(shell.mainWakeups >= 10, `main thread woke ${shell.mainWakeups} times`);
    assert.ok(d.seconds >= 0.9);
  } finally {
    child.kill('SIGKILL');
  }
  // A process needs both readings; a thread born inside the window counts
  // from zero, one that ended inside it is not seen.
  const snap = (at, threads, processes) => ({ at, threads, processes });
  const t = (pid, tid, wakeups, runNs) => ({ pid, tid, comm: 'p', threadComm: 't', main: pid === tid, wakeups, runNs });
  const d = idleDelta(
    snap(0, [t(1, 1, 10, 0), t(1, 2, 5, 0), t(3, 3, 0, 0)], [{ pid: 1, comm: 'p', cpuTicks: 7 }, { pid: 3, comm: 'q', cpuTicks: 0 }]),
    snap(2000, [t(1, 1, 14, 3e6), t(1, 4, 99, 0), t(5, 5, 50, 0)], [{ pid: 1, comm: 'p', cpuTicks: 9 }, { pid: 5, comm: 'r', cpuTicks: 1 }]));
  assert.equal(d.seconds, 2);
  assert.deepEqual(d.processes.map((p) => [p.pid, p.cpuMs, p.wakeups, p.mainWakeups]), [[1, 20, 103, 4]]);
  assert.deepEqual(d.threads.map((x) => [x.tid, x.wakeups, x.born]), [[1, 4, false], [4, 99, true]]);
  assert.equal(d.runMs, 3);
});

test('the idle target: under half a percent of one core, in every window state', () => {
  const state = (cpuMs, seconds = 60) => ({ cpuMs, seconds });
  const limitMs = IDLE_CORE_SHARE * 60000;
  const verdicts = judgeIdle({ taverix: { shown: state(limitMs - 10), minimised: state(limitMs) } });
  assert.deepEqual(verdicts.map((v) => [v.state, v.verdict]), [['shown', 'PASS'], ['minimised', 'MISS']]);
  assert.deepEqual(judgeIdle({ taverix: { shown: state(0) } }).map((v) => v.verdict), ['PASS', 'n/a']);
});

test("a WebKit program's processes by their part", () => {
  for (const [name, role] of [['WebKitWebProces', 'web'], ['WebKitNetworkPr', 'network'], ['taverix', 'ui'],
    ['taverix-floor', 'ui'], ['bwrap', 'sandbox'], ['xdg-dbus-proxy', 'sandbox']]) {
    assert.equal(roleOf(name), role, name);
  }
});
