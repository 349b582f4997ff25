// What a running app holds, read from outside: memory (PSS of the whole
// process tree), open file descriptors and threads (of the UI process and of
// the tree), its connections and names on the session bus, and, where the
// app runs with the object counter preloaded (gobject-count.c), the live
// objects of each GObject type in the UI process.
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';

import { busCall, busNames, connectionsOf } from '../../tests/e2e/lib/dbus.mjs';
import { measureTree, pssKiB } from '../startup/proc.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function count(dir) {
  try {
    return readdirSync(dir).length;
  } catch {
    return 0; // the process ended between listing and reading
  }
}

// Well-known names on the bus whose owner is one of `uniqueNames`.
async function namesOwnedBy(uniqueNames) {
  const mine = new Set(uniqueNames);
  const owned = [];
  for (const name of await busNames()) {
    if (name.startsWith(':') || name === 'org.freedesktop.DBus') continue;
    const [owner] = await busCall('org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.GetNameOwner', `'${name}'`).catch(() => [null]);
    if (mine.has(owner)) owned.push(name);
  }
  return owned.sort();
}

// Asks the preloaded counter of process `pid` for its table: { type: live }.
// Undefined when the app runs without it.
export async function gobjectCounts(pid, { timeoutMs = 10000 } = {}) {
  // The counter looks for its request file in the app's /tmp, which is this
  // machine's /tmp (the launcher bind-mounts only the CA bundle).
  const base = `/tmp/taverix-gobject-count-${pid}`;
  const answer = `${base}.txt`;
  const requestPath = `${base}.request`;
  if (!existsSync(`${base}.ready`)) return undefined;
  rmSync(answer, { force: true });
  writeFileSync(requestPath, '');
  const deadline = Date.now() + timeoutMs;
  while (!existsSync(answer)) {
    if (Date.now() > deadline) throw new Error(`the object counter of ${pid} did not answer`);
    await sleep(20);
  }
  const table = {};
  for (const line of readFileSync(answer, 'utf8').split('\n')) {
    const [type, live] = line.split(' ');
    if (type && live) table[type] = Number(live);
  }
  rmSync(answer, { force: true });
  return table;
}

// One reading of the app with process id `pid`.
export async function readApp(pid) {
  const tree = measureTree(pid);
  const connections = await connectionsOf(pid);
  // Each process's anonymous and shared memory, by its name: the UI process
  // (ours), the web process (the page's) and the network process.
  const byProcess = {};
  tree.pids.forEach((p, k) => {
    const memory = pssKiB(p);
    if (memory) byProcess[tree.names[k]] = (byProcess[tree.names[k]] ?? 0) + memory.anon + memory.shmem;
  });
  return {
    anonShmemByProcess: byProcess,
    pssKiB: tree.pssKiB,
    anonShmemKiB: tree.anonShmemKiB,
    processes: tree.processes,
    names: tree.names,
    fds: count(`/proc/${pid}/fd`),
    threads: count(`/proc/${pid}/task`),
    treeFds: tree.pids.reduce((sum, p) => sum + count(`/proc/${p}/fd`), 0),
    treeThreads: tree.pids.reduce((sum, p) => sum + count(`/proc/${p}/task`), 0),
    busConnections: connections.length,
    busNames: await namesOwnedBy(connections),
    gobjects: await gobjectCounts(pid),
  };
}

// Waits until the app is quiet (the UI process's descriptors and threads
// the same in two readings a second apart, at most `limitMs`), then reads it.
export async function settledReading(pid, { limitMs = 15000 } = {}) {
  await sleep(2000);
  const deadline = Date.now() + limitMs;
  let last = await readApp(pid);
  for (;;) {
    await sleep(1000);
    const now = await readApp(pid);
    const same = now.fds === last.fds && now.threads === last.threads && now.treeThreads === last.treeThreads;
    if (same || Date.now() > deadline) return now;
    last = now;
  }
}

// What changed from `before` to `after`: one row per figure, with a verdict
// on "no growth" (PSS: within 2 %). Figures only: nothing here fails a run.
export function compare(before, after) {
  const rows = [];
  const add = (what, a, b, ok) => rows.push({ what, before: a, after: b, verdict: ok ? 'PASS' : 'MISS' });
  const pssRatio = after.pssKiB / before.pssKiB;
  add('PSS of the process tree (KiB)', before.pssKiB, after.pssKiB, Math.abs(pssRatio - 1) <= 0.02);
  // The file-backed rest of PSS (the libraries) shrinks and grows with what
  // other programs on the machine map: anon+shmem is the steadier figure.
  const within2 = (a, b) => Math.abs(b / a - 1) <= 0.02;
  add('anon+shmem of the tree (KiB)', before.anonShmemKiB, after.anonShmemKiB,
    within2(before.anonShmemKiB, after.anonShmemKiB));
  for (const [name, kib] of Object.entries(after.anonShmemByProcess ?? {})) {
    const was = before.anonShmemByProcess?.[name];
    if (was !== undefined) add(`  of it ${name} (KiB)`, was, kib, within2(was, kib));
  }
  add('processes', before.processes, after.processes, after.processes <= before.processes);
  add('open fds, UI process', before.fds, after.fds, after.fds <= before.fds);
  add('threads, UI process', before.threads, after.threads, after.threads <= before.threads);
  add('open fds, whole tree', before.treeFds, after.treeFds, after.treeFds <= before.treeFds);
  add('threads, whole tree', before.treeThreads, after.treeThreads, after.treeThreads <= before.treeThreads);
  add('bus connections', before.busConnections, after.busConnections, after.busConnections <= before.busConnections);
  // A tray icon's name carries a serial number: count them, not their names.
  add('bus names owned', before.busNames.length, after.busNames.length,
    after.busNames.length <= before.busNames.length);
  if (before.gobjects && after.gobjects) {
    const grown = Object.entries(after.gobjects)
      .filter(([type, live]) => live > (before.gobjects[type] ?? 0))
      .map(([type, live]) => `${type} ${before.gobjects[type] ?? 0}->${live}`);
    const total = (table) => Object.values(table).reduce((a, b) => a + b, 0);
    rows.push({ what: 'live GObjects, UI process', before: total(before.gobjects), after: total(after.gobjects),
      verdict: grown.length === 0 ? 'PASS' : 'MISS', grown });
  }
  return { rows, pssRatio };
}

export function formatComparison(title, { rows, pssRatio }) {
  const lines = [title];
  for (const row of rows) {
    lines.push(`  ${row.what.padEnd(32)} ${String(row.before).padStart(9)} -> ${String(row.after).padStart(9)}  ${row.verdict}`);
    if (row.grown?.length) lines.push(`    grown: ${row.grown.join(', ')}`);
  }
  lines.push(`  PSS after / before: ${pssRatio.toFixed(4)}`);
  return lines.join('\n');
}
