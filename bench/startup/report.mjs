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

// How far the ratio of two programs' medians can be trusted: the ratio
// recomputed over rounds drawn again with replacement (a paired bootstrap:
// both programs' launches of one round stay together, so a slow spell of the
// machine slows both). `a` and `b` are runs with a `round` each; only rounds
// both completed count. Gives { rounds, ratio, low, high } for the central
// `level` of the resampled ratios, or undefined with fewer than 3 rounds.
// The draws are seeded: the same runs always give the same interval.
export function pairedInterval(a, b, key, { level = 0.9, resamples = 2000, seed = 1 } = {}) {
  const byRound = new Map(b.filter((run) => Number.isFinite(run[key])).map((run) => [run.round, run[key]]));
  const pairs = a.filter((run) => Number.isFinite(run[key]) && byRound.has(run.round))
    .map((run) => [run[key], byRound.get(run.round)]);
  if (pairs.length < 3) return undefined;
  let state = seed >>> 0;
  const draw = () => {
    // mulberry32
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const ratios = [];
  for (let i = 0; i < resamples; i++) {
    const sample = pairs.map(() => pairs[Math.floor(draw() * pairs.length)]);
    ratios.push(ratio(median(sample.map((p) => p[0])), median(sample.map((p) => p[1]))));
  }
  ratios.sort((x, y) => x - y);
  const tail = (1 - level) / 2;
  const at = (q) => ratios[Math.min(ratios.length - 1, Math.max(0, Math.floor(q * ratios.length)))];
  return {
    rounds: pairs.length,
    ratio: ratio(median(pairs.map((p) => p[0])), median(pairs.map((p) => p[1]))),
    low: at(tail),
    high: at(1 - tail),
  };
}

// A process's part in a WebKit program: the engine's web and network
// processes by their names, its sandbox's (bubblewrap, which stays as each
// confined process's parent, and the bus proxy) and everything else (the
// program itself) 'ui'.
export function roleOf(name) {
  if (/^WebKitWebProces/.test(name)) return 'web';
  if (/^WebKitNetworkPr/.test(name)) return 'network';
  if (name === 'bwrap' || name === 'xdg-dbus-proxy') return 'sandbox';
  return 'ui';
}

const ROLES = ['ui', 'web', 'network', 'sandbox'];

// Medians of one figure of each part, for WebKit programs: { ui, web,
// network, sandbox }; undefined for a program with other processes. `list`
// names the run's readings by process, `field` the figure.
function byRole(runs, list, field) {
  const sums = runs.map((run) => {
    const total = Object.fromEntries(ROLES.map((role) => [role, 0]));
    for (const p of run[list] ?? []) total[roleOf(p.name)] += p[field] ?? 0;
    return total;
  });
  if (!runs.every((run) => run[list]?.some((p) => roleOf(p.name) === 'web'))) return undefined;
  return Object.fromEntries(ROLES.map((role) => [role, median(sums.map((s) => s[role]))]));
}

// Medians over a program's runs: { runs, startupMs, navigationMs, responseEndMs,
// domContentLoadedMs, pageLoadMs, cpuLoadMs, pssLoadKiB,
// pssLaterKiB, anonLoadKiB, anonLaterKiB, processes, processesLater,
// binaryBytes, byRoleLaterKiB, cpuLoadByRoleMs }.
export function summarise(runs, binaryBytes) {
  const pick = (key) => median(runs.map((run) => run[key]));
  return {
    runs: runs.length,
    startupMs: pick('startupMs'),
    navigationMs: pick('navigationMs'),
    responseEndMs: pick('responseEndMs'),
    domContentLoadedMs: pick('domContentLoadedMs'),
    pageLoadMs: pick('pageLoadMs'),
    cpuLoadMs: pick('cpuLoadMs'),
    pssLoadKiB: pick('pssLoadKiB'),
    pssLaterKiB: pick('pssLaterKiB'),
    anonLoadKiB: pick('anonLoadKiB'),
    anonLaterKiB: pick('anonLaterKiB'),
    processes: pick('processes'),
    processesLater: pick('processesLater'),
    binaryBytes,
    byRoleLaterKiB: byRole(runs, 'byProcessLater', 'pssKiB'),
    cpuLoadByRoleMs: byRole(runs, 'byProcessLoad', 'cpuMs'),
  };
}

// The targets this benchmark checks. `limit` is a ratio (of the app's
// figure to the baseline's) or, without a baseline, an absolute bound;
// `strict` means the figure must be below the limit, otherwise at most it.
export const TARGETS = [
  { id: 'startup-floor', what: "start-up at most the floor's", metric: 'startupMs', baseline: 'floor', limit: 1.0 },
  { id: 'pss-load-floor', what: "PSS at load below the floor's", metric: 'pssLoadKiB', baseline: 'floor', limit: 1.0, strict: true },
  { id: 'pss-later-floor', what: "PSS 2 s after load below the floor's", metric: 'pssLaterKiB', baseline: 'floor', limit: 1.0, strict: true },
  { id: 'startup-chromium', what: "start-up at most 0.8x Chromium's app mode", metric: 'startupMs', baseline: 'chromium', limit: 0.8 },
  { id: 'pss-load-chromium', what: "PSS at load at most 0.85x Chromium's app mode", metric: 'pssLoadKiB', baseline: 'chromium', limit: 0.85 },
  { id: 'pss-later-chromium', what: "PSS 2 s after load at most 0.85x Chromium's app mode", metric: 'pssLaterKiB', baseline: 'chromium', limit: 0.85 },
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

// ------------------------------------------------------------- idle cost

export const IDLE_STATES = ['shown', 'minimised'];
// The app's whole process tree while idle: under half a percent of one core.
export const IDLE_CORE_SHARE = 0.005;

const share = (cpuMs, seconds) => (Number.isFinite(cpuMs) && seconds > 0 ? cpuMs / (seconds * 1000) : undefined);
const percent = (value) => (Number.isFinite(value) ? `${(value * 100).toFixed(2)}%` : '-');
const perSecond = (count, seconds) => (seconds > 0 ? `${(count / seconds).toFixed(2)}/s` : '-');

// The UI process: the launched program itself (the first process of the
// tree), whose main thread runs GTK's loop, the engine's UI side and ours.
function uiProcess(delta) {
  return delta.processes[0];
}

// [{ id, what, state, value, verdict }]: the app's CPU share in each state.
export function judgeIdle(results, app = 'taverix') {
  return IDLE_STATES.map((state) => {
    const d = results[app]?.[state];
    const value = d ? share(d.cpuMs, d.seconds) : undefined;
    const what = `idle ${state}: the app's process tree under ${IDLE_CORE_SHARE * 100}% of one core`;
    if (value === undefined) return { id: `idle-${state}`, what, state, value, verdict: 'n/a' };
    return { id: `idle-${state}`, what, state, value, verdict: value < IDLE_CORE_SHARE ? 'PASS' : 'MISS' };
  });
}

// The idle report: per program and window state the CPU time of the whole
// tree (utime + stime ticks, and the threads' own schedstat time), the
// wake-ups of the tree and of the UI process's main thread, each process,
// and the threads that woke most.
export function formatIdle({ header = [], order, results, notes = [], topThreads = 10 }) {
  const lines = [...header, ''];
  const rows = [['', 'CPU (ticks)', 'share of a core', 'CPU (schedstat)', 'wake-ups', 'UI main thread', 'processes',
                 'PSS before', 'PSS after', 'anon+shmem before', 'after']];
  for (const name of order) {
    for (const state of IDLE_STATES) {
      const d = results[name]?.[state];
      if (!d) continue;
      rows.push([`${name}, ${state}`, ms(d.cpuMs), percent(share(d.cpuMs, d.seconds)), ms(d.runMs),
                 perSecond(d.wakeups, d.seconds), perSecond(uiProcess(d)?.mainWakeups ?? 0, d.seconds),
                 String(d.processes.length), mib(d.pssBeforeKiB), mib(d.pssAfterKiB), mib(d.anonBeforeKiB),
                 mib(d.anonAfterKiB)]);
    }
  }
  lines.push(table(rows));
  for (const name of order) {
    for (const state of IDLE_STATES) {
      const d = results[name]?.[state];
      if (!d) continue;
      lines.push('', `${name}, ${state} (${d.seconds.toFixed(1)} s):`);
      for (const p of d.processes) {
        lines.push(`  ${p.comm} (${p.pid}): ${ms(p.cpuMs)} CPU, ${perSecond(p.wakeups, d.seconds)} wake-ups, ` +
                   `main thread ${perSecond(p.mainWakeups, d.seconds)}`);
      }
      const busiest = d.threads.filter((t) => t.wakeups > 0).sort((a, b) => b.wakeups - a.wakeups).slice(0, topThreads);
      if (busiest.length > 0) lines.push('  threads that woke most:');
      for (const t of busiest) {
        lines.push(`    ${t.comm}/${t.main ? 'main' : t.threadComm} (${t.tid}): ${t.wakeups} ` +
                   `(${perSecond(t.wakeups, d.seconds)}), ${t.runMs.toFixed(1)} ms on a CPU`);
      }
    }
  }
  lines.push('', 'Targets:');
  for (const r of judgeIdle(results)) lines.push(`  ${r.verdict.padEnd(4)}  ${r.what}: ${percent(r.value)}`);
  if (notes.length > 0) lines.push('', ...notes);
  return lines.join('\n');
}
