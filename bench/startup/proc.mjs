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
// names }. anonShmemKiB leaves out the file-backed part (the libraries' code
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
  for (const pid of processTree(rootPid, marker)) {
    const memory = pssKiB(pid);
    if (memory === undefined) continue;
    total += memory.pss;
    anonShmem += memory.anon + memory.shmem;
    ticks += cpuTicksOf(readText(`/proc/${pid}/stat`) ?? '') ?? 0;
    counted.push(pid);
    names.push((readText(`/proc/${pid}/comm`) ?? '?').trim());
  }
  return {
    pssKiB: total,
    anonShmemKiB: anonShmem,
    cpuMs: (ticks * 1000) / TICKS_PER_SECOND,
    processes: counted.length,
    pids: counted,
    names,
  };
}

// Pids of every live process whose environment holds `marker`.
export function markedProcesses(marker) {
  return allPids().filter((pid) => pid !== process.pid && hasMarker(pid, marker));
}
