// Soak runs of the real app: many notifications, many bridge calls and many
// reloads of a busy dashboard, each followed by a look at what the app holds
// once it has settled; and two faults in the middle of a burst: the
// notification server replaced, the web process killed. See README.md here.
//
// Exact counts are asserted (every notification delivered once and in order,
// every call answered); memory, descriptors, threads and objects are
// reported with a verdict, never asserted.
//
// Run it like an end-to-end test file (bench/soak/run does, with the counts
// of the short or the long form); ctest runs the short form as bench.soak.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { after, test } from 'node:test';

import { busCall } from '../../tests/e2e/lib/dbus.mjs';
import { DASHBOARD_URL, useHarness } from '../../tests/e2e/lib/harness.mjs';
import { startHelper } from '../../tests/e2e/lib/helper.mjs';
import { DrivenPages } from '../../tests/e2e/lib/notify-pages.mjs';
import { measureTree } from '../startup/proc.mjs';
import { compare, formatComparison, readApp, settledReading } from './probe.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const count = (name, short) => Number(process.env[name] || short);

const COUNTS = {
  notifications: count('SOAK_NOTIFICATIONS', 1000),
  calls: count('SOAK_CALLS', 10000),
  reloads: count('SOAK_RELOADS', 50),
  faultBurst: count('SOAK_FAULT_BURST', 1000), // long enough to stop the server in the middle
  // Each run does its work this many times, reading the app after each: a
  // first round that grows and a second that does not is a high-water mark
  // (caches, the allocator's free lists), not a leak.
  rounds: count('SOAK_ROUNDS', 2),
};
const APP_ID = 'com.taverix.desktop';
// SOAK_ONLY=notifications,calls,reloads,server,network,web runs only those;
// "network" runs only when named (see its run below).
const ONLY = process.env.SOAK_ONLY ? process.env.SOAK_ONLY.split(',') : null;
const OPT_IN = ['network'];
const chosen = (key) => (ONLY ? ONLY.includes(key) : !OPT_IN.includes(key));
const run = (key) => ({ timeout: LONG_MS, skip: chosen(key) ? false : 'not in SOAK_ONLY' });
const LONG_MS = 60 * 60 * 1000;

const report = { date: new Date().toISOString(), counts: COUNTS, loadBefore: loadavg(), runs: {} };

after(() => {
  report.loadAfter = loadavg();
  const lines = [`soak (${report.date}); load average ${report.loadBefore.map((l) => l.toFixed(2)).join(' ')} ` +
    `before, ${report.loadAfter.map((l) => l.toFixed(2)).join(' ')} after`];
  for (const [name, run] of Object.entries(report.runs)) {
    lines.push('', `${name}: ${JSON.stringify(run.figures)}`);
    (run.comparisons ?? []).forEach((c, r) => lines.push(formatComparison(`  round ${r + 1}, settled, before -> after`, c)));
  }
  console.log(lines.join('\n'));
  const out = h.artifact('soak.json');
  writeFileSync(out, `${JSON.stringify(report, null, 1)}\n`);
  console.log(`figures: ${out}`);
});

// The app's environment: the object counter preloaded when it is built.
function appEnv() {
  return process.env.TAVERIX_GOBJECT_COUNT ? { LD_PRELOAD: process.env.TAVERIX_GOBJECT_COUNT } : {};
}

async function openDriven() {
  const driven = new DrivenPages(h.web);
  driven.serve(DASHBOARD_URL);
  const app = h.launchApp({ env: appEnv() });
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the app ended (${signal ?? code})\n${app.output()}`);
  });
  ended.catch(() => {});
  const page = await Promise.race([driven.nextPage(120000), ended]);
  return { driven, app, page };
}

// The app's UI thread answers on the bus: GApplication lists its actions
// from the main context.
async function uiThreadAnswers() {
  const [actions] = await busCall(APP_ID, '/com/taverix/desktop', 'org.gtk.Actions.List');
  return Array.isArray(actions);
}

// Keeps a run's figures and compares each reading with the one before it.
function record(name, figures, readings = []) {
  const comparisons = readings.slice(1).map((reading, r) => compare(readings[r], reading));
  report.runs[name] = { figures, comparisons };
  comparisons.forEach((c, r) => console.log(formatComparison(`${name}, round ${r + 1}: settled, before -> after`, c)));
}

// ---- page-side pieces ------------------------------------------------------------

// Bridge calls of mixed commands, `total` of them, `width` at a time. Every
// call is settled with a deadline, so one that never answers is counted, not
// waited for. Two kinds must be refused, with these texts.
const MIXED_CALLS = (total, width, deadlineMs = 60000) => `
  const invoke = __TAVERIX__.core.invoke;
  const REFUSED = {
    unknown: 'Command plugin:app|no_such_command not allowed by ACL',
    badArgs: 'invalid args \`path\` for command \`basename\`: expected a string, got number',
  };
  let heard = 0;
  const stop = await __TAVERIX__.event.listen('soak', () => { heard++; });
  const out = { calls: 0, answered: 0, resolved: 0, refused: 0, pending: 0, unexpected: 0, wrong: [], emitted: 0 };
  function settle(promise) {
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve({ pending: true }), ${deadlineMs}); });
    return Promise.race([
      promise.then((value) => ({ value }), (error) => ({ error })),
      late,
    ]).finally(() => clearTimeout(timer));
  }
  function check(outcome, expect, what) {
    out.calls++;
    if (outcome.pending) { out.pending++; return outcome; }
    out.answered++;
    if ('error' in outcome) out.refused++; else out.resolved++;
    const good = expect === undefined ? !('error' in outcome) : outcome.error === expect;
    if (!good) out.unexpected++;
    if (!good && out.wrong.length < 5) out.wrong.push({ what, outcome });
    return outcome;
  }
  const kinds = [
    async () => check(await settle(invoke('plugin:app|name')), undefined, 'name'),
    async () => check(await settle(invoke('plugin:window|inner_size')), undefined, 'inner_size'),
    async (i) => check(await settle(invoke('plugin:path|basename', { path: '/x/' + i + '.txt', ext: '.txt' })), undefined, 'basename'),
    async (i) => { out.emitted++; check(await settle(invoke('plugin:event|emit', { event: 'soak', payload: i })), undefined, 'emit'); },
    async () => {
      const made = check(await settle(invoke('plugin:image|new', { rgba: 'AAAA/w==', width: 1, height: 1 })), undefined, 'image');
      if ('value' in made) check(await settle(invoke('plugin:resources|close', { rid: made.value })), undefined, 'close');
    },
    async () => check(await settle(invoke('plugin:app|no_such_command')), REFUSED.unknown, 'unknown'),
    async () => check(await settle(invoke('plugin:path|basename', { path: 5 })), REFUSED.badArgs, 'badArgs'),
  ];
  let i = 0;
  while (out.calls < ${total}) {
    const batch = [];
    for (let k = 0; k < ${width} && out.calls + batch.length * 2 < ${total}; k++, i++) batch.push(kinds[i % kinds.length](i));
    if (batch.length === 0) batch.push(kinds[0](i++));
    await Promise.all(batch);
  }
  const deadline = Date.now() + 30000;
  while (heard < out.emitted && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  out.heard = heard;
  await stop();
  return out;`;

// What the dashboard sets up on each load: an event listener, two images, a
// menu set as the app menu and a tray icon with that menu.
const DASHBOARD_SETUP = `
  const T = __TAVERIX__;
  let heard = 0;
  await T.event.listen('soak-load', () => { heard++; });
  const pixels = new Uint8Array(16 * 16 * 4).fill(200);
  const a = await T.image.new(pixels, 16, 16);
  const b = await T.image.new(pixels, 16, 16);
  const menu = await T.menu.new({ id: 'soak', items: [{ id: 'open', text: 'Open' }, { id: 'quit', text: 'Quit' }] });
  await menu.setAsAppMenu();
  await T.tray.new({ id: 'soak', icon: b, menu, tooltip: 'soak' });
  await T.event.emit('soak-load', 1);
  const deadline = Date.now() + 10000;
  while (heard === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
  return { heard, image: typeof a.rid };`;

// ---- helpers on this side ------------------------------------------------------

// The fake tray watcher; counts the icons that register and leave.
async function startWatcher() {
  const watcher = startHelper(process.env.TAVERIX_FAKE_WATCHER, [], { name: 'TAVERIX_FAKE_WATCHER (the fake watcher tool)' });
  await watcher.ready();
  const count = (prefix) => watcher.lines.filter((line) => line.startsWith(prefix)).length;
  const seen = {
    get registered() { return count('registered '); },
    get unregistered() { return count('unregistered '); },
  };
  return { seen, stop: () => watcher.kill('SIGTERM') };
}

const numbered = (prefix, from, to) => Array.from({ length: to - from }, (_, k) => `${prefix}${from + k}`);

async function waitUntil(check, what, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// ---- the runs ----------------------------------------------------------------

test(`${COUNTS.notifications} notifications at page speed`, run('notifications'), async () => {
  const N = COUNTS.notifications;
  // The worker keeps the last 256 shown for a click (the recorder never
  // closes them): the warm-up fills that up before the first reading.
  const WARM = 300;
  const recorder = await h.startRecorder();
  const { app, page } = await openDriven();
  await page.run(`for (let i = 0; i < ${WARM}; i++) new Notification('w' + i); return null;`);
  await recorder.waitFor(WARM, 120000);
  const readings = [await settledReading(app.pid)];
  const rounds = [];
  for (let r = 0; r < COUNTS.rounds; r++) {
    const started = Date.now();
    const loopMs = await page.run(`
      const t0 = performance.now();
      for (let i = 0; i < ${N}; i++) new Notification('n${r}-' + i);
      return performance.now() - t0;`, 600000);
    await recorder.waitFor(WARM + (r + 1) * N, 30 * 60000);
    rounds.push({ pageLoopMs: Math.round(loopMs), allDeliveredMs: Date.now() - started });
    assert.equal(await page.run(`return __TAVERIX__.core.invoke('plugin:app|name');`), 'Taverix');
    readings.push(await settledReading(app.pid));

    const seen = recorder.notifications(); // read after settling: nothing came late
    assert.equal(seen.length, WARM + (r + 1) * N, 'one Notify call per construction');
    assert.deepEqual(seen.slice(WARM + r * N).map((n) => n.summary), numbered(`n${r}-`, 0, N), 'in order');
  }
  record('notifications', { constructedPerRound: N, rounds }, readings);
});

test(`${COUNTS.calls} bridge calls of mixed commands`, run('calls'), async () => {
  const N = COUNTS.calls;
  const { app, page } = await openDriven();
  await page.run(MIXED_CALLS(700, 50), 600000); // warm-up: every kind, 100 times
  const readings = [await settledReading(app.pid)];
  const rounds = [];
  for (let r = 0; r < COUNTS.rounds; r++) {
    const started = Date.now();
    const totals = { calls: 0, answered: 0, resolved: 0, refused: 0, pending: 0, emitted: 0, heard: 0, wrong: [] };
    const CHUNK = 10000;
    for (let done = 0; done < N; done += CHUNK) {
      const out = await page.run(MIXED_CALLS(Math.min(CHUNK, N - done), 100), 30 * 60000);
      for (const key of ['calls', 'answered', 'resolved', 'refused', 'pending', 'emitted', 'heard']) totals[key] += out[key];
      totals.wrong.push(...out.wrong);
    }
    const elapsedMs = Date.now() - started;
    readings.push(await settledReading(app.pid));

    assert.equal(totals.pending, 0, 'every call answered');
    assert.equal(totals.answered, totals.calls);
    assert.ok(totals.calls >= N, `${totals.calls} calls made`);
    assert.deepEqual(totals.wrong, [], 'every answer as expected');
    assert.equal(totals.heard, totals.emitted, 'every emitted event heard once');
    rounds.push({ ...totals, wrong: totals.wrong.length, elapsedMs });
  }
  record('bridge calls', { rounds }, readings);
});

test(`${COUNTS.reloads} reloads of a dashboard with listeners, images, menus and a tray icon`,
  run('reloads'), async () => {
    const N = COUNTS.reloads;
    const WARM = 3;
    const watcher = await startWatcher();
    try {
      let { app, page } = await openDriven();
      // The icon registers with the watcher once its bus name is acquired,
      // after tray.new has answered: wait for it, so that each load's icon
      // reaches the panel before the next reload closes it.
      const load = async () => {
        const registered = watcher.seen.registered;
        const out = await page.run(DASHBOARD_SETUP, 120000);
        assert.deepEqual(out, { heard: 1, image: 'number' });
        await waitUntil(() => watcher.seen.registered > registered, 'the tray icon registered', 30000);
      };
      await load();
      for (let i = 0; i < WARM; i++) {
        page = await page.reload();
        await load();
      }
      const readings = [await settledReading(app.pid)];
      const rounds = [];
      for (let r = 0; r < COUNTS.rounds; r++) {
        const registeredBefore = watcher.seen.registered;
        const started = Date.now();
        for (let i = 0; i < N; i++) {
          page = await page.reload();
          await load();
        }
        const elapsedMs = Date.now() - started;
        readings.push(await settledReading(app.pid));

        // One icon per load; each left the panel with its document, but the last.
        assert.equal(watcher.seen.registered - registeredBefore, N);
        assert.equal(watcher.seen.registered - watcher.seen.unregistered, 1);
        assert.ok(app.running);
        rounds.push({ reloads: N, trayIconsRegistered: watcher.seen.registered - registeredBefore,
          trayIconsLeft: watcher.seen.registered - watcher.seen.unregistered, elapsedMs });
      }
      record('reloads', { rounds }, readings);
    } finally {
      watcher.stop();
    }
  });

// The server stops in the middle of a burst; notifications go on while no
// server owns the name; a new server takes it, and a second burst follows.
test('fault: the notification server replaced in the middle of a burst', run('server'), async () => {
  const B = COUNTS.faultBurst;
  const GAP = 50;
  const MAX_WAITING = 100; // the worker's bound (notification/worker.hpp)
  const first = await h.startRecorder();
  const { app, page } = await openDriven();

  await page.run(`for (let i = 0; i < ${B}; i++) new Notification('a' + i); return null;`);
  await first.waitFor(Math.min(20, B), 120000);
  await first.stop(); // a server restarting: SIGTERM
  const shownFirst = first.notifications().map((n) => n.summary);

  // No server: the page goes on notifying, and its calls are answered.
  const gap = await page.run(`
    for (let i = 0; i < ${GAP}; i++) new Notification('g' + i);
    const names = await Promise.all(Array.from({ length: 200 }, () => __TAVERIX__.core.invoke('plugin:app|name')));
    return names.filter((n) => n === 'Taverix').length;`, 120000);
  assert.equal(gap, 200, 'bridge calls answered while no server owns the name');
  await sleep(500); // the worker has taken the gap's notifications off its queue

  const second = await h.startRecorder();
  await sleep(1000); // the worker has seen the new owner
  const during = await page.run(`
    const calls = [];
    for (let i = 0; i < ${B}; i++) {
      new Notification('c' + i);
      if (i % 10 === 0) calls.push(__TAVERIX__.core.invoke('plugin:app|name'));
    }
    return (await Promise.all(calls)).length;`, 120000);
  assert.equal(during, Math.ceil(B / 10));
  const notShownFirst = numbered('a', shownFirst.length, B).concat(numbered('g', 0, GAP));
  const held = Math.min(MAX_WAITING, notShownFirst.length);
  await second.waitFor(held + B, 120000);
  await sleep(1000);
  const shownSecond = second.notifications().map((n) => n.summary);

  assert.deepEqual(shownFirst, numbered('a', 0, shownFirst.length), 'the first server: the burst, in order');
  // The second server: what was put aside (the newest, at most the bound),
  // in order, then every notification of the second burst.
  assert.deepEqual(shownSecond, notShownFirst.slice(-held).concat(numbered('c', 0, B)));
  assert.equal(await uiThreadAnswers(), true);
  record('fault: notification server replaced', {
    burst: B, shownByFirst: shownFirst.length, postedWithoutServer: GAP,
    putAside: notShownFirst.length, shownFromPutAside: held, droppedOldest: notShownFirst.length - held,
    shownByNew: shownSecond.length, callsAnsweredWithoutServer: gap, appRunning: app.running,
  });
});

// The network process is killed while a burst of calls is in flight: the
// page survives, so every call it made should settle (answered or refused,
// none left hanging), and calls after it are answered as before. Today the
// calls in flight stay pending for good (their loads are neither answered
// nor failed when the network process goes), and so may the page's own
// fetches that drive it: a known fault, so this run is opt-in
// (SOAK_ONLY=network), marked "todo", and bounded to a few minutes.
test('fault: the network process killed in the middle of a bridge burst', {
  ...run('network'),
  todo: 'bridge calls in flight when the network process ends are never settled',
}, async () => {
  const { app, page } = await openDriven();
  await page.run(MIXED_CALLS(700, 50), 600000);
  // All at once, each given 30 s to settle after the last has left.
  await page.run(`window.__burst = (async () => { ${MIXED_CALLS(2000, 2000, 30000)} })(); return null;`);
  await sleep(300); // calls in flight
  const tree = measureTree(app.pid);
  const network = tree.pids.filter((_, k) => tree.names[k].startsWith('WebKitNetworkPr'));
  assert.equal(network.length, 1, 'one network process');
  process.kill(network[0], 'SIGKILL');

  const burst = await page.run('return await window.__burst;', 120000);
  const afterwards = await page.run(MIXED_CALLS(1000, 100), 120000);
  record('fault: network process killed', {
    burstCalls: burst.calls, burstAnswered: burst.answered, burstPending: burst.pending,
    burstOtherThanUsual: burst.unexpected,
    callsAfterwards: afterwards.calls, afterwardsAnswered: afterwards.answered, appRunning: app.running,
  });
  assert.equal(afterwards.pending, 0);
  assert.deepEqual(afterwards.wrong, [], 'calls after the fault answered as before');
  assert.ok(app.running);
  assert.equal(burst.pending, 0, 'no call left hanging');
  assert.equal(burst.answered, burst.calls);
});

// The web process is killed while a burst of calls is in flight: the app
// stays up, its UI thread answers, and a reloaded page works again.
test('fault: the web process killed in the middle of a bridge burst', run('web'), async (t) => {
  const { driven, app, page } = await openDriven();
  await page.run(MIXED_CALLS(700, 50), 600000);
  const before = await settledReading(app.pid);

  await page.run(`window.__burst = (async () => { ${MIXED_CALLS(20000, 200)} })(); return null;`);
  await sleep(300); // calls in flight
  const tree = measureTree(app.pid);
  const web = tree.pids.filter((_, k) => tree.names[k].startsWith('WebKitWebProces'));
  assert.equal(web.length, 1, 'one web process');
  process.kill(web[0], 'SIGKILL');

  await sleep(2000);
  assert.ok(app.running, `the app survives\n${app.output()}`);
  assert.equal(await uiThreadAnswers(), true, 'the UI thread answers');

  // A reload after the crash: the app's own, where it has one.
  let reloaded;
  try {
    reloaded = await driven.nextPage(30000);
  } catch {
    reloaded = undefined;
  }
  const figures = { webProcessKilled: web[0], appRunning: app.running, reloadedByTheApp: Boolean(reloaded) };
  if (!reloaded) {
    const crashed = await readApp(app.pid);
    record('fault: web process killed', { ...figures,
      uiProcessBefore: { fds: before.fds, threads: before.threads, busNames: before.busNames.length },
      uiProcessAfterCrash: { fds: crashed.fds, threads: crashed.threads, busNames: crashed.busNames.length } });
    t.skip('the app does not reload the page after its web process ended; the page part is not run');
    return;
  }
  const out = await reloaded.run(MIXED_CALLS(1000, 100), 600000);
  assert.equal(out.pending, 0);
  assert.equal(out.answered, out.calls);
  assert.deepEqual(out.wrong, []);
  const afterReading = await settledReading(app.pid);
  record('fault: web process killed', { ...figures, callsAfterReload: out.calls }, [before, afterReading]);
});
