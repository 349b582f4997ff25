// What a launched program costs the machine right now, read from /proc: the
// processes that belong to it and the sum of their proportional set sizes.
//
// A program's processes are its descendants (WebKit's web and network
// processes are children of the UI process; Chromium's zygote and renderers
// are the browser's) plus any process that carries the launch's marker in
// its environment: a helper that double-forks away from its parent (a crash
// handler, say) is reparented to init but still belongs to the program.
import { readdirSync, readFileSync } from 'node:fs';

function readText(path) {
  try {
    return readFileSync(path, 'latin1');
  } catch {
    return undefined; // the process ended between listing and reading
  }
}

function allPids() {
  return readdirSync('/proc').filter((name) => /^[0-9]+$/.test(name)).map(Number);
}

// The fields of /proc/<pid>/stat after the command name (field 3 onwards);
// the name in field 2 may hold spaces and parentheses, so split after its
// last ')'.
function statFields(statText) {
  const end = statText.lastIndexOf(')');
  return end < 0 ? undefined : statText.slice(end + 2).split(' ');
}

export function parentOf(statText) {
  const ppid = Number(statFields(statText)?.[1]);
  return Number.isInteger(ppid) ? ppid : undefined;
}

// CPU time in clock ticks that a process has used (user + system), with
// that of its children it has waited for.
export function cpuTicksOf(statText) {
  const fields = statFields(statText);
  if (!fields) return undefined;
  const ticks = [11, 12, 13, 14].map((i) => Number(fields[i])); // utime stime cutime cstime
  return ticks.every(Number.isInteger) ? ticks.reduce((a, b) => a + b, 0) : undefined;
}

// Clock ticks per second of /proc/<pid>/stat: USER_HZ, 100 on Linux.
const TICKS_PER_SECOND = 100;

function hasMarker(pid, marker) {
  const env = readText(`/proc/${pid}/environ`);
  return env !== undefined && env.split('\0').includes(marker);
}

// The pids of `rootPid` and of every process below it, plus those whose
// environment holds the line `marker` ("NAME=value") when one is given.
export function processTree(rootPid, marker) {
  const children = new Map();
  const pids = allPids();
  for (const pid of pids) {
    const stat = readText(`/proc/${pid}/stat`);
    if (stat === undefined) continue;
    const ppid = parentOf(stat);
    if (ppid === undefined) continue;
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const found = new Set();
  const visit = (pid) => {
    if (found.has(pid)) return;
    found.add(pid);
    for (const child of children.get(pid) ?? []) visit(child);
  };
  if (readText(`/proc/${rootPid}/stat`) !== undefined) visit(rootPid);
  if (marker) {
    for (const pid of pids) if (!found.has(pid) && hasMarker(pid, marker)) visit(pid);
  }
  return [...found].sort((a, b) => a - b);
}

// The proportional set size of one process from /proc/<pid>/smaps_rollup,
// in KiB: { pss, anon, file, shmem } (the whole and its `Pss_Anon:`,
// `Pss_File:` and `Pss_Shmem:` parts); undefined once the process is gone
// (or for a zombie, which has no memory left to count).
export function pssKiB(pid) {
  const text = readText(`/proc/${pid}/smaps_rollup`);
  const field = (name) => Number(text?.match(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm'))?.[1]);
  const pss = field('Pss');
  if (!Number.isFinite(pss)) return undefined;
  return { pss, anon: field('Pss_Anon') || 0, file: field('Pss_File') || 0, shmem: field('Pss_Shmem') || 0 };
}

// One reading of a program: { pssKiB, anonShmemKiB, cpuMs, processes, pids,
// names, byProcess: [{ pid, name, pssKiB, anonShmemKiB, cpuMs }] }. anonShmemKiB leaves out the file-backed part (the libraries' code
// and data), which shrinks whenever another program on the machine maps the
// same libraries: it is the steadier figure on a shared machine. cpuMs is
// the CPU time the processes have used so far, which the machine's load
// does not stretch as it stretches the wall-clock time.
export function measureTree(rootPid, marker) {
  let total = 0;
  let anonShmem = 0;
  let ticks = 0;
  const counted = [];
  const names = [];
  const byProcess = [];
  for (const pid of processTree(rootPid, marker)) {
    const memory = pssKiB(pid);
    if (memory === undefined) continue;
    total += memory.pss;
    anonShmem += memory.anon + memory.shmem;
    const own = cpuTicksOf(readText(`/proc/${pid}/stat`) ?? '') ?? 0;
    ticks += own;
    counted.push(pid);
    names.push((readText(`/proc/${pid}/comm`) ?? '?').trim());
    byProcess.push({ pid, name: names.at(-1), pssKiB: memory.pss, anonShmemKiB: memory.anon + memory.shmem,
                     cpuMs: (own * 1000) / TICKS_PER_SECOND });
  }
  return {
    pssKiB: total,
    anonShmemKiB: anonShmem,
    cpuMs: (ticks * 1000) / TICKS_PER_SECOND,
    processes: counted.length,
    pids: counted,
    names,
    byProcess,
  };
}

// Pids of every live process whose environment holds `marker`.
export function markedProcesses(marker) {
  return allPids().filter((pid) => pid !== process.pid && hasMarker(pid, marker));
}

// Every thread of `pids` right now: { pid, tid, comm, threadComm, main,
// wakeups, runNs } per thread, and { pid, comm, cpuTicks } per process.
// `wakeups` is the thread's voluntary context switches so far: a thread
// that sleeps in poll() and is woken (by a timer, a socket, another thread)
// switches out voluntarily once per wake-up. `runNs` is its time on a CPU
// from /proc/<pid>/task/<tid>/schedstat (nanoseconds, unlike the 10 ms
// ticks of stat). cpuTicks is the process's utime + stime, which also
// counts threads that have ended.
export function threadSnapshot(pids) {
  const processes = [];
  const threads = [];
  for (const pid of pids) {
    const stat = readText(`/proc/${pid}/stat`);
    const ticks = stat === undefined ? undefined : cpuTicksOf(stat);
    if (ticks === undefined) continue;
    const fields = statFields(stat);
    // utime + stime only: the children's share is theirs, counted on their own.
    const own = Number(fields[11]) + Number(fields[12]);
    const comm = (readText(`/proc/${pid}/comm`) ?? '?').trim();
    processes.push({ pid, comm, cpuTicks: own });
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`).map(Number);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const status = readText(`/proc/${pid}/task/${tid}/status`);
      const schedstat = readText(`/proc/${pid}/task/${tid}/schedstat`);
      if (status === undefined) continue;
      const wakeups = Number(status.match(/^voluntary_ctxt_switches:\s+(\d+)$/m)?.[1]);
      const runNs = Number(schedstat?.split(' ')[0]);
      threads.push({
        pid,
        tid,
        comm,
        threadComm: (readText(`/proc/${pid}/task/${tid}/comm`) ?? '?').trim(),
        main: tid === pid,
        wakeups: Number.isFinite(wakeups) ? wakeups : 0,
        runNs: Number.isFinite(runNs) ? runNs : 0,
      });
    }
  }
  return { processes, threads, at: performance.now() };
}

// What the processes and threads did between two snapshots: per process
// { pid, comm, cpuMs, wakeups, mainWakeups }, per thread { ..., wakeups,
// runMs, born } of the processes that lived through the whole window (a
// thread that ended inside it is not seen; its CPU time is still in its
// process's cpuMs), and the totals
// { cpuMs, seconds, wakeups }.
export function idleDelta(before, after) {
  const seconds = (after.at - before.at) / 1000;
  const first = new Map(before.threads.map((t) => [`${t.pid}/${t.tid}`, t]));
  const startTicks = new Map(before.processes.map((p) => [p.pid, p.cpuTicks]));
  const threads = [];
  for (const t of after.threads) {
    if (!startTicks.has(t.pid)) continue;
    // A thread started inside the window did all its work inside it.
    const old = first.get(`${t.pid}/${t.tid}`) ?? { wakeups: 0, runNs: 0 };
    threads.push({ ...t, born: !first.has(`${t.pid}/${t.tid}`), wakeups: t.wakeups - old.wakeups,
                   runMs: (t.runNs - old.runNs) / 1e6 });
  }
  const processes = after.processes.filter((p) => startTicks.has(p.pid)).map((p) => {
    const own = threads.filter((t) => t.pid === p.pid);
    return {
      pid: p.pid,
      comm: p.comm,
      cpuMs: ((p.cpuTicks - startTicks.get(p.pid)) * 1000) / TICKS_PER_SECOND,
      runMs: own.reduce((sum, t) => sum + t.runMs, 0),
      wakeups: own.reduce((sum, t) => sum + t.wakeups, 0),
      mainWakeups: own.find((t) => t.main)?.wakeups ?? 0,
    };
  });
  return {
    seconds,
    processes,
    threads,
    cpuMs: processes.reduce((sum, p) => sum + p.cpuMs, 0),
    runMs: processes.reduce((sum, p) => sum + p.runMs, 0),
    wakeups: processes.reduce((sum, p) => sum + p.wakeups, 0),
  };
}
