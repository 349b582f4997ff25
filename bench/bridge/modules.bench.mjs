// Round trips of the core modules measured inside the page of the real app,
// next to the bare transport: __TAVERIX__.window.innerSize() against the
// same command fetched by hand and against plugin:app|name fetched by hand
// (the cheapest command there is), and an event from event.emit() to the
// page's listener. One at a time, the kinds taking turns call by call; the
// page is cross-origin isolated for a 20 µs clock.
//
// Run it like an end-to-end test file (see README.md here); it is not a test.
import { test } from 'node:test';
import { writeFileSync } from 'node:fs';

import { useHarness } from '../../tests/e2e/lib/harness.mjs';
import { probePage } from '../../tests/e2e/lib/pages.mjs';
import { mean, percentile, table } from './stats.mjs';

const h = useHarness();
const CALLS = Number(process.env.BRIDGE_BENCH_CALLS || 2000);

const PROBE = `
  const ENDPOINT = 'taverix-ipc://localhost/';
  const bareCall = (command) => fetch(ENDPOINT + encodeURIComponent(command), { method: 'POST', body: '{}' })
    .then((response) => response.text().then((text) => {
      if (response.status !== 200) throw text;
      return JSON.parse(text);
    }));
  let heard = null;
  await __TAVERIX__.event.listen('bench', (e) => heard && heard(e.payload));
  const kinds = {
    'window.innerSize()': () => __TAVERIX__.window.innerSize(),
    'bare inner_size': () => bareCall('plugin:window|inner_size'),
    'bare app|name': () => bareCall('plugin:app|name'),
    'event.emit() awaited': (i) => __TAVERIX__.event.emit('quiet', i),
    'emit to listener': (i) => new Promise((resolve) => {
      heard = (payload) => { if (payload === i) { heard = null; resolve(); } };
      __TAVERIX__.event.emit('bench', i);
    }),
  };
  const names = Object.keys(kinds);
  const first = await kinds['window.innerSize()']();
  if (!first || typeof first.width !== 'number') return { blocked: 'innerSize gave ' + JSON.stringify(first) };
  for (let i = 0; i < 200; i++) for (const name of names) await kinds[name](i); // warm-up
  const times = Object.fromEntries(names.map((name) => [name, []]));
  for (let i = 0; i < ${CALLS}; i++) {
    // Each kind goes first as often as the others.
    const order = names.slice(i % names.length).concat(names.slice(0, i % names.length));
    for (const name of order) {
      const t0 = performance.now();
      await kinds[name](i);
      times[name].push(performance.now() - t0);
    }
  }
  return { crossOriginIsolated: self.crossOriginIsolated === true, times };`;

test(`core modules round trip: ${CALLS} calls of each kind`, async () => {
  const headers = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
  const { app, seen } = await h.openDashboard(
    { headers, body: probePage({ report: 'modules', probe: PROBE }) },
    { report: 'modules', timeoutMs: 600000 });
  await app.kill();
  if (seen.probeError || seen.blocked) throw new Error(seen.probeError ?? seen.blocked);
  const bare = percentile(seen.times['bare app|name'], 50);
  const rows = Object.entries(seen.times).map(([what, values]) => ({
    what, p50: percentile(values, 50), p99: percentile(values, 99), mean: mean(values),
    ratio: percentile(values, 50) / bare,
  }));
  console.log(`\ncrossOriginIsolated ${seen.crossOriginIsolated}, ${CALLS} of each, ms\n` +
    `${table(rows, [['p50', 'p50'], ['p99', 'p99'], ['mean', 'mean'], ['ratio', 'p50/bare name']])}\n`);
  const out = h.artifact('modules-bench.json');
  writeFileSync(out, JSON.stringify({ calls: CALLS, rows, times: seen.times }, null, 1));
  console.log(`raw times: ${out}`);
});
