// Round trip of a bridge call in the real app, measured inside the page:
// __TAVERIX__.core.invoke("plugin:app|name") next to the same fetch done by
// hand on the bare transport, one call at a time and all at once. The page
// asks for cross-origin isolation (COOP/COEP) so that performance.now() is
// as fine as the engine allows; the report says whether it got it.
//
// Run it like an end-to-end test file (see README.md here); it is not a test.
import { test } from 'node:test';
import { writeFileSync } from 'node:fs';

import { useHarness } from '../../tests/e2e/lib/harness.mjs';
import { probePage } from '../../tests/e2e/lib/pages.mjs';
import { mean, median, percentile, table } from './stats.mjs';

const h = useHarness();

const CALLS = Number(process.env.BRIDGE_BENCH_CALLS || 2000);
const CONCURRENT_REPEATS = 7; // bursts of CALLS concurrent calls, for each kind

// The embedder policies tried in turn, until one lets the page reach the
// transport; the last asks for no isolation at all. BRIDGE_BENCH_COEP picks
// one ("none" for no isolation).
const CHOSEN = process.env.BRIDGE_BENCH_COEP;
const POLICIES = CHOSEN ? [CHOSEN === 'none' ? null : CHOSEN] : ['require-corp', 'credentialless', null];

const PROBE = `
  const COMMAND = 'plugin:app|name';
  const URL_ = 'taverix-ipc://localhost/' + encodeURIComponent(COMMAND);
  const CALLS = ${CALLS}, REPEATS = ${CONCURRENT_REPEATS};
  const invoke = () => __TAVERIX__.core.invoke(COMMAND);
  // The transport by hand, doing what a caller must: check the status, read
  // the text, parse it.
  const bare = () => fetch(URL_, { method: 'POST', body: '{}' }).then((response) =>
    response.text().then((text) => {
      if (response.status !== 200) throw text;
      return JSON.parse(text);
    }));

  // The smallest step of performance.now() that the page sees.
  let resolution = Infinity;
  for (let i = 0, last = performance.now(); i < 200000 && resolution > 0.0005; i++) {
    const now = performance.now();
    if (now !== last) { resolution = Math.min(resolution, now - last); last = now; }
  }
  const setting = { crossOriginIsolated: self.crossOriginIsolated === true, timerResolutionMs: resolution };

  let check;
  try { check = [await invoke(), await bare()]; } catch (error) { return { ...setting, blocked: String(error) }; }
  if (check[0] !== 'Taverix' || check[1] !== 'Taverix') return { ...setting, blocked: 'wrong answer: ' + check };

  for (let i = 0; i < 200; i++) { await invoke(); await bare(); } // warm-up

  // One call at a time, invoke and bare taking turns call by call (each
  // going first half the time), so both see the same load on a busy machine.
  const times = { invoke: [], bare: [] };
  const timed = async (kind) => {
    const t0 = performance.now();
    await (kind === 'invoke' ? invoke : bare)();
    times[kind].push(performance.now() - t0);
  };
  for (let i = 0; i < CALLS; i++) {
    for (const kind of i % 2 ? ['bare', 'invoke'] : ['invoke', 'bare']) await timed(kind);
  }

  const concurrentMs = { invoke: [], bare: [] };
  for (let repeat = 0; repeat < REPEATS; repeat++) {
    for (const kind of repeat % 2 ? ['bare', 'invoke'] : ['invoke', 'bare']) {
      const call = kind === 'invoke' ? invoke : bare;
      const t0 = performance.now();
      const answers = await Promise.all(Array.from({ length: CALLS }, call));
      concurrentMs[kind].push(performance.now() - t0);
      if (answers.some((a) => a !== 'Taverix')) return { ...setting, blocked: 'a concurrent call went wrong' };
    }
  }
  return { ...setting, times, concurrentMs };`;

function summarise(seen) {
  const rows = [];
  const row = (what, invoke, bare) => rows.push({ what, invoke, bare, ratio: invoke / bare });
  row('sequential p50 (ms)', percentile(seen.times.invoke, 50), percentile(seen.times.bare, 50));
  row('sequential p99 (ms)', percentile(seen.times.invoke, 99), percentile(seen.times.bare, 99));
  row('sequential mean (ms)', mean(seen.times.invoke), mean(seen.times.bare));
  // A burst's total: the median of the repeats, and the best one, which a
  // busy machine disturbs least.
  row(`${CALLS} concurrent, median (ms)`, median(seen.concurrentMs.invoke), median(seen.concurrentMs.bare));
  row(`${CALLS} concurrent, best (ms)`, Math.min(...seen.concurrentMs.invoke), Math.min(...seen.concurrentMs.bare));
  return rows;
}

test(`bridge round trip: ${CALLS} calls of plugin:app|name, invoke against the bare transport`, async () => {
  const notes = [];
  for (const [i, policy] of POLICIES.entries()) {
    const headers = policy
      ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': policy }
      : {};
    const report = `bench-${i}`;
    const { app, seen } = await h.openDashboard(
      { headers, body: probePage({ report, probe: PROBE }) },
      { report, timeoutMs: 300000 });
    await app.kill();
    const setting = `COEP ${policy ?? '(none)'}: crossOriginIsolated ${seen.crossOriginIsolated}, ` +
      `performance.now() step ${seen.timerResolutionMs} ms`;
    if (seen.probeError || seen.blocked) {
      notes.push(`${setting}; the bridge could not be reached: ${seen.probeError ?? seen.blocked}`);
      continue;
    }
    const rows = summarise(seen);
    const text = [...notes, setting, table(rows, [['invoke', 'invoke'], ['bare', 'bare'], ['ratio', 'invoke/bare']])].join('\n');
    console.log(`\n${text}\n`);
    const out = h.artifact('bridge-bench.json');
    writeFileSync(out, JSON.stringify({ policy, calls: CALLS, notes, setting: seen, rows }, null, 1));
    console.log(`raw times: ${out}`);
    return;
  }
  throw new Error(`no setting reached the bridge:\n${notes.join('\n')}`);
});
