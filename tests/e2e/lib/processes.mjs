// The process tree of a program under test, read from /proc: its children
// and the web engine's helper processes among them.
import { readFileSync, readdirSync } from 'node:fs';

// [{ pid, ppid, comm }] of every process on the machine that can be read.
function allProcesses() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      found.push({ pid: Number(entry), ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// The descendants of `pid`, children first.
export function descendants(pid) {
  const all = allProcesses();
  const out = [];
  for (let frontier = [pid]; frontier.length > 0;) {
    const children = all.filter((p) => frontier.includes(p.ppid));
    out.push(...children);
    frontier = children.map((p) => p.pid);
  }
  return out;
}

// The pids of the engine's web processes under `pid` (the kernel cuts the
// name "WebKitWebProcess" to 15 characters).
export function webProcesses(pid) {
  return descendants(pid).filter((p) => p.comm.startsWith('WebKitWebProces')).map((p) => p.pid);
}
