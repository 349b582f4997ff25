// Notification latency in the real app: from `new Notification(...)` in the
// dashboard to the Notify call at the desktop's notification server, one at
// a time and in a burst; and how long the page's next command takes right
// after a construction, with a server that answers, with none and with one
// that never answers. See README.md here for how to run it and the figures.
//
// Clocks. The page stamps each construction with performance.timeOrigin +
// performance.now() (cross-origin isolated, so fine-grained). The server's
// side is stamped twice, by two watchers of our own, since the recorder
// writes no time: dbus-monitor, eavesdropping on the private bus, prints the
// wall-clock time (µs) at which each Notify passed it; and this process
// watches the recorder's log and stamps each new line when it sees it. Both
// stamps are wall-clock times, like the page's.
//
// Run it like an end-to-end test file; it is not a test.
import { spawn } from 'node:child_process';
import { closeSync, existsSync, openSync, readSync, statSync, watch, writeFileSync } from 'node:fs';
import { test } from 'node:test';

import { DASHBOARD_URL, useHarness } from '../../tests/e2e/lib/harness.mjs';
import { DrivenPages } from '../../tests/e2e/lib/notify-pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const SINGLES = Number(process.env.NOTIFY_BENCH_SINGLES || 200);
const WARM_UP = 5;
const BURST = Number(process.env.NOTIFY_BENCH_BURST || 1000);
const BURSTS = 3;
const COMMAND_SAMPLES = Number(process.env.NOTIFY_BENCH_COMMANDS || 100);

// The embedder policies tried in turn until the page is isolated and still
// reaches the command bridge; the last asks for no isolation at all.
const POLICIES = ['require-corp', 'credentialless', null];

// This process's stamps, on the wall clock (see wallOffset below).
let nodeOffsetMs = 0;
const wallNow = () => performance.timeOrigin + performance.now() - nodeOffsetMs;

// ---- statistics -------------------------------------------------------------

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const rank = (p) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(p * sorted.length) - 1))];
  return {
    n: sorted.length,
    min: sorted[0],
    median: rank(0.5),
    p90: rank(0.9),
    p99: rank(0.99),
    max: sorted[sorted.length - 1],
  };
}

const ms = (value) => (value === undefined ? '-' : value.toFixed(3));
const row = (label, s) =>
  `${label.padEnd(60)} ${String(s.n).padStart(5)} ${ms(s.min).padStart(9)} ${ms(s.median).padStart(9)} ` +
  `${ms(s.p90).padStart(9)} ${ms(s.p99).padStart(9)} ${ms(s.max).padStart(9)}`;
const HEADER = `${'ms'.padEnd(60)} ${'n'.padStart(5)} ${'min'.padStart(9)} ${'median'.padStart(9)} ` +
  `${'p90'.padStart(9)} ${'p99'.padStart(9)} ${'max'.padStart(9)}`;

// ---- the server side: two watchers -------------------------------------------

// dbus-monitor on the private bus: Notify calls with the time it saw them.
function startBusMonitor() {
  const child = spawn('dbus-monitor', ['--session',
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
  { stdio: ['ignore', 'pipe', 'pipe'], env: process.env });
  const calls = []; // { time (ms since the epoch), summary }
  let pending = null; // the call being read: its time and its string arguments so far
  let rest = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    const lines = (rest + text).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      const head = line.match(/^method call time=(\d+)\.(\d+) .*member=Notify$/);
      if (head) {
        pending = { time: Number(head[1]) * 1000 + Number(head[2].padEnd(6, '0')) / 1000, strings: [] };
        continue;
      }
      const text = pending && line.match(/^ {3}string "(.*)"$/);
      if (text) {
        pending.strings.push(text[1]);
        // app_name, app_icon, summary: the third string is the summary.
        if (pending.strings.length === 3) {
          calls.push({ time: pending.time, summary: pending.strings[2] });
          pending = null;
        }
      }
    }
  });
  const ready = new Promise((resolve) => setTimeout(resolve, 500)); // it prints nothing when subscribed
  return {
    calls,
    ready,
    stop() {
      child.kill('SIGTERM');
    },
  };
}

// Watches the recorder's log (inotify through fs.watch, with a 2 ms poll as
// a safety net) and stamps each complete line when it is first seen.
function watchLog(path) {
  const lines = []; // { time, summary }
  let offset = 0;
  let rest = '';
  const read = () => {
    if (!existsSync(path)) return;
    const size = statSync(path).size;
    if (size <= offset) return;
    const time = wallNow();
    const fd = openSync(path, 'r');
    const buffer = Buffer.alloc(size - offset);
    readSync(fd, buffer, 0, buffer.length, offset);
    closeSync(fd);
    offset = size;
    const parts = (rest + buffer.toString('utf8')).split('\n');
    rest = parts.pop();
    for (const part of parts) if (part) lines.push({ time, summary: JSON.parse(part).summary });
  };
  const watcher = existsSync(path) ? watch(path, read) : null;
  const poll = setInterval(read, 2);
  read();
  return {
    lines,
    read,
    stop() {
      watcher?.close();
      clearInterval(poll);
    },
    // Resolves once `count` lines are in, or after `waitMs`.
    async waitFor(count, waitMs = 60000) {
      const deadline = Date.now() + waitMs;
      while (lines.length < count) {
        if (Date.now() > deadline) throw new Error(`the recorder logged ${lines.length} of ${count} within ${waitMs} ms`);
        await sleep(1);
        read();
      }
    },
  };
}

// ---- the page -----------------------------------------------------------------

// How far a high-resolution clock (timeOrigin + now()) runs from the wall
// clock (Date.now()): read both right where Date.now() ticks to its next
// millisecond, five times, and keep the median. Good to the finer clock's step.
const CLOCK_OFFSET = `
  function clockOffset() {
    var offsets = [];
    for (var k = 0; k < 5; k++) {
      var w0 = Date.now(), w, t;
      do { t = performance.timeOrigin + performance.now(); w = Date.now(); } while (w === w0);
      offsets.push(t - w);
    }
    offsets.sort(function (a, b) { return a - b; });
    return offsets[2];
  }`;
const wallOffset = new Function(`${CLOCK_OFFSET}; return clockOffset();`);

const SETTING = `
  ${CLOCK_OFFSET}
  var resolution = Infinity;
  for (var i = 0, last = performance.now(); i < 200000 && resolution > 0.0005; i++) {
    var now = performance.now();
    if (now !== last) { resolution = Math.min(resolution, now - last); last = now; }
  }
  var name;
  try { name = await __TAVERIX__.core.invoke('plugin:app|name'); } catch (e) { name = 'blocked: ' + e; }
  return {
    crossOriginIsolated: self.crossOriginIsolated === true,
    timerResolutionMs: resolution,
    clockMinusWallMs: clockOffset(),
    bridge: name,
  };`;

// Opens the app on a dashboard with the first embedder policy that keeps the
// bridge reachable; returns the page and how it is set up.
async function openIsolated() {
  for (const coep of POLICIES) {
    const headers = coep ? { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': coep } : {};
    const driven = new DrivenPages(h.web);
    driven.serve(DASHBOARD_URL, { headers });
    const app = h.launchApp();
    const page = await driven.nextPage(60000);
    const setting = await page.run(SETTING);
    if (setting.bridge === 'Taverix' && (setting.crossOriginIsolated || coep === null)) {
      return { app, page, setting: { coep: coep ?? 'none', ...setting } };
    }
    console.log(`COEP ${coep}: ${JSON.stringify(setting)}; trying the next policy`);
    await app.kill();
  }
  throw new Error('no policy left');
}

// ---- the benchmark -------------------------------------------------------------

test('notification latency', { timeout: 30 * 60 * 1000 }, async () => {
  const report = { date: new Date().toISOString(), singles: SINGLES, burst: BURST };
  const recorder = await h.startRecorder();
  const monitor = startBusMonitor();
  await monitor.ready;
  const log = watchLog(recorder.logPath);
  try {
    const { app, page, setting } = await openIsolated();
    report.page = setting;
    nodeOffsetMs = wallOffset();
    // The page's stamps, on the wall clock.
    const pageWall = (t) => t - setting.clockMinusWallMs;

    // One at a time: the next leaves once the server has logged the last.
    const sentAt = [];
    for (let i = 0; i < WARM_UP + SINGLES; i++) {
      const t = await page.run(`var t = performance.timeOrigin + performance.now(); new Notification('s${i}'); return t;`);
      sentAt.push(pageWall(t));
      await log.waitFor(i + 1);
    }
    await sleep(200);
    const singles = (stamps) => sentAt.slice(WARM_UP).map((t, k) => {
      const i = WARM_UP + k;
      const seen = stamps.find((s) => s.summary === `s${i}`);
      return seen.time - t;
    });
    const firstBus = monitor.calls.find((c) => c.summary === 's0');
    report.first = { busMs: firstBus.time - sentAt[0], logMs: log.lines[0].time - sentAt[0] };
    report.single = { bus: summary(singles(monitor.calls)), log: summary(singles(log.lines)) };
    // How far the log watcher's stamp lags the bus monitor's, per call: the
    // recorder's own handling plus the watcher's delay.
    const lag = log.lines.slice(WARM_UP, WARM_UP + SINGLES).map((line) =>
      line.time - monitor.calls.find((c) => c.summary === line.summary).time);
    report.logWatchMinusBus = summary(lag);

    // Bursts: BURST constructions in one task of the page.
    report.bursts = [];
    for (let b = 0; b < BURSTS; b++) {
      const before = log.lines.length;
      const pageSide = await page.run(`
        var t0 = performance.timeOrigin + performance.now();
        for (var i = 0; i < ${BURST}; i++) new Notification('b${b}-' + i);
        return { t0: t0, loopMs: performance.timeOrigin + performance.now() - t0 };`);
      pageSide.t0 = pageWall(pageSide.t0);
      await log.waitFor(before + BURST, 120000);
      await sleep(200);
      const calls = monitor.calls.filter((c) => c.summary.startsWith(`b${b}-`));
      const order = calls.every((c, i) => c.summary === `b${b}-${i}`);
      const lastMs = calls[calls.length - 1].time - pageSide.t0;
      report.bursts.push({
        calls: calls.length,
        inOrder: order,
        pageLoopMs: pageSide.loopMs,
        firstAtServerMs: calls[0].time - pageSide.t0,
        lastAtServerMs: lastMs,
        perSecond: (calls.length / lastMs) * 1000,
      });
    }

    // The page's next command right after a construction.
    const NEXT = `
      var out = { alone: [], afterNotification: [] };
      for (var i = 0; i < ${COMMAND_SAMPLES}; i++) {
        var t0 = performance.now();
        await __TAVERIX__.core.invoke('plugin:app|name');
        out.alone.push(performance.now() - t0);
        new Notification('c' + i);
        t0 = performance.now();
        await __TAVERIX__.core.invoke('plugin:app|name');
        out.afterNotification.push(performance.now() - t0);
        await new Promise(function (r) { setTimeout(r, 20); });
      }
      return out;`;
    report.nextCommand = {};
    const modes = [
      ['answering server', async () => {}],
      ['no server', async () => recorder.stop()],
      ['server never answers', async () => h.startRecorder({ neverAnswer: true })],
    ];
    for (const [mode, setUp] of modes) {
      await setUp();
      await sleep(300);
      const seen = await page.run(NEXT, 120000);
      report.nextCommand[mode] = { alone: summary(seen.alone), afterNotification: summary(seen.afterNotification) };
    }
    report.appStillRunning = app.running;
    report.nodeClockMinusWallMs = nodeOffsetMs;
  } finally {
    monitor.stop();
    log.stop();
  }

  const lines = [
    `notification latency (${report.date})`,
    `page: COEP ${report.page.coep}, crossOriginIsolated ${report.page.crossOriginIsolated}, ` +
      `timer step ${ms(report.page.timerResolutionMs)} ms; high-resolution clock - wall clock: ` +
      `page ${ms(report.page.clockMinusWallMs)} ms, node ${ms(report.nodeClockMinusWallMs)} ms (stamps corrected)`,
    `first notification of the process: ${ms(report.first.busMs)} ms to the bus, ${ms(report.first.logMs)} ms to the log`,
    '',
    HEADER,
    row(`construction -> Notify on the bus (${SINGLES} singles)`, report.single.bus),
    row('construction -> line in the recorder log', report.single.log),
    row('log watcher stamp - bus stamp', report.logWatchMinusBus),
    '',
    ...report.bursts.map((b, i) =>
      `burst ${i + 1}: ${b.calls} calls${b.inOrder ? ', in order' : ', OUT OF ORDER'}; page loop ${ms(b.pageLoopMs)} ms; ` +
      `first at server ${ms(b.firstAtServerMs)} ms, last ${ms(b.lastAtServerMs)} ms; ${b.perSecond.toFixed(0)} notifications/s`),
    '',
    HEADER,
    ...Object.entries(report.nextCommand).flatMap(([mode, s]) => [
      row(`next command, no notification (${mode})`, s.alone),
      row(`next command, after a notification (${mode})`, s.afterNotification),
    ]),
    `app still running: ${report.appStillRunning}`,
  ];
  console.log(lines.join('\n'));
  if (process.env.NOTIFY_BENCH_JSON) writeFileSync(process.env.NOTIFY_BENCH_JSON, `${JSON.stringify(report, null, 2)}\n`);
});
