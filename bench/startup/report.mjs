// Medians, ratios and the targets of the start-up benchmark, and the text
// report. Everything here works on plain numbers, so it can be checked
// without launching anything.

export const MiB = 1024 * 1024;

export function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return undefined;
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export function ratio(a, b) {
  return Number.isFinite(a) && Number.isFinite(b) && b > 0 ? a / b : undefined;
}

// Medians over a program's runs: { runs, startupMs, navigationMs, cpuLoadMs, pssLoadKiB,
// pssLaterKiB, anonLoadKiB, anonLaterKiB, processes, processesLater,
// binaryBytes }.
export function summarise(runs, binaryBytes) {
  const pick = (key) => median(runs.map((run) => run[key]));
  return {
    runs: runs.length,
    startupMs: pick('startupMs'),
    navigationMs: pick('navigationMs'),
    cpuLoadMs: pick('cpuLoadMs'),
    pssLoadKiB: pick('pssLoadKiB'),
    pssLaterKiB: pick('pssLaterKiB'),
    anonLoadKiB: pick('anonLoadKiB'),
    anonLaterKiB: pick('anonLaterKiB'),
    processes: pick('processes'),
    processesLater: pick('processesLater'),
    binaryBytes,
  };
}

// The targets this benchmark checks. `limit` is a ratio (of the app's
// figure to the baseline's) or, without a baseline, an absolute bound;
// `strict` means the figure must be below the limit, otherwise at most it.
export const TARGETS = [
  { id: 'startup-floor', what: 'start-up within 5% of the floor', metric: 'startupMs', baseline: 'floor', limit: 1.05 },
  { id: 'pss-load-floor', what: 'PSS at load within 5% of the floor', metric: 'pssLoadKiB', baseline: 'floor', limit: 1.05 },
  { id: 'pss-later-floor', what: 'PSS 2 s after load within 5% of the floor', metric: 'pssLaterKiB', baseline: 'floor', limit: 1.05 },
  { id: 'startup-chromium', what: "start-up below 0.8x Chromium's app mode", metric: 'startupMs', baseline: 'chromium', limit: 0.8, strict: true },
  { id: 'pss-load-chromium', what: "PSS at load below 0.85x Chromium's app mode", metric: 'pssLoadKiB', baseline: 'chromium', limit: 0.85, strict: true },
  { id: 'pss-later-chromium', what: "PSS 2 s after load below 0.85x Chromium's app mode", metric: 'pssLaterKiB', baseline: 'chromium', limit: 0.85, strict: true },
  { id: 'binary-size', what: 'stripped binary under 1 MiB', metric: 'binaryBytes', limit: MiB, strict: true },
];

// [{ ...target, value, verdict: 'PASS' | 'MISS' | 'n/a' }] for the app's
// summary against the baselines' (a baseline not measured gives 'n/a').
export function judge(summaries, app = 'taverix') {
  const mine = summaries[app];
  return TARGETS.map((target) => {
    const own = mine?.[target.metric];
    const value = target.baseline ? ratio(own, summaries[target.baseline]?.[target.metric]) : own;
    if (value === undefined) return { ...target, value, verdict: 'n/a' };
    const ok = target.strict ? value < target.limit : value <= target.limit;
    return { ...target, value, verdict: ok ? 'PASS' : 'MISS' };
  });
}

const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : '-');
const mib = (kib) => (Number.isFinite(kib) ? `${(kib / 1024).toFixed(1)} MiB` : '-');
const bytes = (value) => {
  if (!Number.isFinite(value)) return '-';
  return value >= MiB ? `${(value / MiB).toFixed(2)} MiB` : `${(value / 1024).toFixed(0)} KiB`;
};
const times = (value) => (Number.isFinite(value) ? `${value.toFixed(2)}x` : '-');

function table(rows) {
  const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
  return rows
    .map((row) => row.map((cell, column) => (column === 0 ? cell.padEnd(widths[column])
                                                          : cell.padStart(widths[column])))
      .join('  '))
    .join('\n');
}

function procs(summary) {
  const { processes, processesLater } = summary;
  if (!Number.isFinite(processes)) return '-';
  return processesLater === processes || !Number.isFinite(processesLater)
    ? String(processes) : `${processes} / ${processesLater}`;
}

function formatTarget(result) {
  const shown = result.metric === 'binaryBytes' && !result.baseline
    ? bytes(result.value) : times(result.value);
  const bound = result.baseline ? `${result.strict ? '<' : '<='} ${result.limit}x`
                                : `${result.strict ? '<' : '<='} ${bytes(result.limit)}`;
  return `${result.verdict.padEnd(4)}  ${result.what}: ${shown} (target ${bound})`;
}

// The text report: medians per program, the ratios of each pair
// [numerator, denominator] of programs, and the verdicts, each block
// { title, results } as judge() gives them.
export function formatReport({ header = [], order, summaries, pairs = [], verdicts = [], notes = [] }) {
  const lines = [...header, ''];
  const rows = [['', 'start-up', 'to navigation', 'CPU to load', 'PSS at load', 'PSS +2 s', 'anon+shmem +2 s',
                 'processes', 'binary']];
  for (const name of order) {
    const s = summaries[name];
    if (!s) continue;
    rows.push([name, ms(s.startupMs), ms(s.navigationMs), ms(s.cpuLoadMs), mib(s.pssLoadKiB), mib(s.pssLaterKiB),
               mib(s.anonLaterKiB), procs(s), bytes(s.binaryBytes)]);
  }
  for (const [top, bottom] of pairs) {
    if (!summaries[top] || !summaries[bottom]) continue;
    const r = (key) => ratio(summaries[top][key], summaries[bottom][key]);
    rows.push([`${top} / ${bottom}`, times(r('startupMs')), times(r('navigationMs')), times(r('cpuLoadMs')),
               times(r('pssLoadKiB')), times(r('pssLaterKiB')), times(r('anonLaterKiB')),
               times(r('processes')), times(r('binaryBytes'))]);
  }
  lines.push(table(rows));
  for (const { title, results } of verdicts) {
    lines.push('', title);
    for (const result of results) lines.push(`  ${formatTarget(result)}`);
  }
  if (notes.length > 0) lines.push('', ...notes);
  return lines.join('\n');
}
