// The timeline of one launch (bench/run --timeline): every process of the
// program's tree with its start and its first connect(), the navigation,
// the server's view of the document's request, the page's own clock, all
// on one clock and given as milliseconds after the spawn.
//
// The kernel's side is recorded with perf over the whole machine, with
// CLOCK_MONOTONIC timestamps (`perf record -k mono`):
//   - sched:sched_process_fork and the side-band task records (which tell a
//     new process from a new thread), sched:sched_process_exec (what each
//     process runs) and the processes' exits;
//   - a uprobe on the C library's connect() that copies the address (the
//     syscall's own tracepoint carries only its pointer), beside
//     syscalls:sys_enter_connect, which catches a connect made past the
//     library, and sys_exit_connect, its result.
// The benchmark's own times (the spawn, the server's arrival and answer of
// each request) are performance.now() of node, which counts CLOCK_MONOTONIC
// from node's start; the page's times are on the wall clock, converted with
// the offset between the two clocks read at the spawn.
//
// "First useful work" of a process is its first connect(): the display for
// a UI process, the session bus, the test server's proxy for the process
// that fetches the page. A process that connects nowhere before the load
// event (a renderer talks to its parent over descriptors it inherits) has
// none; its work shows in the page's own clock.
import { spawn } from 'node:child_process';
import { execFile } from 'node:child_process';
import { open, readFile } from 'node:fs/promises';
import { mkdtempSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const PROBE = 'taverix_bench:connect';
// At the entry of connect(fd, addr, len): the family, a Unix socket's path
// (and an abstract one's, after its leading NUL), an IP socket's port and
// IPv4 address (both in network order).
const PROBE_ARGS = 'fd=%di:s32 fam=+0(%si):u16 path=+2(%si):string apath=+3(%si):string ' +
                   'port=+2(%si):u16 ip=+4(%si):u32';

// The C library node itself runs on: the one the programs load; the other
// libraries beside it.
function libcPath() {
  const maps = readFileSync('/proc/self/maps', 'utf8');
  const path = maps.split('\n').map((line) => line.split(/\s+/)[5]).find((p) => /\/libc\.so\.6$/.test(p ?? ''));
  if (!path) throw new Error('no libc.so.6 in /proc/self/maps');
  return path;
}

// Calls of the toolkits' public functions that mark a UI process's way to
// its page, each a uprobe at the function's entry: [event, library, function].
// `start_main` is the C library starting the program once the dynamic
// loader has loaded its libraries.
export const CALL_PROBES = [
  ['start_main', 'libc.so.6', '__libc_start_main'],
  ['gtk_init_check', 'libgtk-3.so.0', 'gtk_init_check'],
  ['g_application_register', 'libgio-2.0.so.0', 'g_application_register'],
  ['webkit_web_context_get_default', 'libwebkit2gtk-4.1.so.0', 'webkit_web_context_get_default'],
  ['webkit_web_context_new_with_website_data_manager', 'libwebkit2gtk-4.1.so.0',
   'webkit_web_context_new_with_website_data_manager'],
  ['webkit_website_data_manager_new', 'libwebkit2gtk-4.1.so.0', 'webkit_website_data_manager_new'],
  ['webkit_cookie_manager_set_persistent_storage', 'libwebkit2gtk-4.1.so.0',
   'webkit_cookie_manager_set_persistent_storage'],
  ['webkit_user_content_manager_new', 'libwebkit2gtk-4.1.so.0', 'webkit_user_content_manager_new'],
  ['gtk_window_new', 'libgtk-3.so.0', 'gtk_window_new'],
  ['gtk_application_window_new', 'libgtk-3.so.0', 'gtk_application_window_new'],
  ['webkit_web_view_load_uri', 'libwebkit2gtk-4.1.so.0', 'webkit_web_view_load_uri'],
  ['gtk_widget_show_all', 'libgtk-3.so.0', 'gtk_widget_show_all'],
  ['gtk_window_present', 'libgtk-3.so.0', 'gtk_window_present'],
];
const GROUP = PROBE.split(':')[0];

async function perf(args) {
  try {
    return (await run('perf', args, { timeout: 120000, maxBuffer: 512 << 20 })).stdout;
  } catch (error) {
    throw new Error(`perf ${args.slice(0, 3).join(' ')}: ${error.stderr || error.message}`);
  }
}

// --probe NAME=FILE:FUNCTION: a further uprobe at FUNCTION's entry in FILE
// (a program or library), its calls shown as NAME's; FUNCTION is a symbol
// as `nm` lists it, mangled or demangled without its parameters and ABI
// tags (a C++ function in an anonymous namespace has no name perf can look
// up), or an address. { name, file, func } or a message saying what is wrong.
export function parseProbe(text) {
  const match = text.match(/^([A-Za-z_][A-Za-z0-9_]*)=([^:]+):(.+)$/);
  if (!match) return { error: `--probe wants NAME=FILE:FUNCTION (NAME a C identifier), not "${text}"` };
  const [, name, file, func] = match;
  if (CALL_PROBES.some(([event]) => event === name)) return { error: `--probe ${name}: that name is taken` };
  return { name, file, func };
}

// The address of `func` in `file` for a uprobe: as given when it is one,
// else from the symbol table (`nm`, then `nm -D`), mangled or demangled.
export function symbolAddress(nmText, demangledText, func) {
  if (/^0x[0-9a-f]+$/i.test(func)) return func;
  const find = (text, same) => {
    for (const line of text.split('\n')) {
      const m = line.match(/^([0-9a-f]+) [TtWi] (.+)$/);
      if (m && same(m[2]) && !m[2].endsWith('[clone .cold]')) return `0x${m[1].replace(/^0+(?=.)/, '')}`;
    }
    return undefined;
  };
  return find(nmText, (name) => name === func) ??
    find(demangledText, (name) => {
      const plain = name.replace(/\[abi:[^\]]*\]/g, ''); // C++ ABI tags, as in build[abi:cxx11]()
      return plain === func || plain.startsWith(`${func}(`);
    });
}

async function resolveProbe(probe) {
  const nm = async (args) => (await run('nm', [...args, probe.file], { maxBuffer: 256 << 20 }).catch(() => ({ stdout: '' }))).stdout;
  const address = symbolAddress(`${await nm([])}\n${await nm(['-D'])}`, `${await nm(['-C'])}\n${await nm(['-C', '-D'])}`,
                                probe.func);
  if (!address) throw new Error(`--probe ${probe.name}: no function "${probe.func}" in ${probe.file}`);
  return address;
}

// Starts perf recording the whole machine; resolves once it records.
// stop() ends it and resolves with `perf script`'s text. `extra`: the
// --probe functions (parseProbe).
export async function startRecorder(dir, extra = []) {
  const libc = libcPath();
  await perf(['probe', '-q', '-d', `${GROUP}:*`]).catch(() => {}); // what a crashed run left
  await perf(['probe', '-q', '-x', libc, '-a', `${PROBE}=connect ${PROBE_ARGS}`]);
  const calls = [];
  for (const [event, library, func] of CALL_PROBES) {
    // A library this machine lacks leaves its calls out, nothing more.
    const added = await perf(['probe', '-q', '-x', join(dirname(libc), library), '-a', `${GROUP}:${event}=${func}`])
      .then(() => true, () => false);
    if (added) calls.push('-e', `${GROUP}:${event}`);
  }
  for (const probe of extra) {
    const address = await resolveProbe(probe);
    await perf(['probe', '-q', '-x', probe.file, '-a', `${GROUP}:${probe.name}=${address}`]).catch(async (error) => {
      await perf(['probe', '-q', '-d', `${GROUP}:*`]).catch(() => {});
      throw error;
    });
    calls.push('-e', `${GROUP}:${probe.name}`);
  }
  const own = mkdtempSync(join(dir, 'perf-'));
  const data = join(own, 'timeline.data');
  const ctl = join(own, 'perf.ctl');
  const ack = join(own, 'perf.ack');
  await run('mkfifo', [ctl, ack]);
  const child = spawn('perf', [
    'record', '-q', '-a', '-k', 'mono', '-D', '-1', '--control', `fifo:${ctl},${ack}`, '-o', data,
    '-e', 'sched:sched_process_fork', '-e', 'sched:sched_process_exec',
    '-e', 'syscalls:sys_enter_connect', '-e', 'syscalls:sys_exit_connect', '-e', PROBE, ...calls,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((done) => child.on('close', (code) => done(code)));
  const removeProbe = () => perf(['probe', '-q', '-d', `${GROUP}:*`]).catch(() => {});
  try {
    const failed = exited.then((code) => { throw new Error(`perf record ended (${code}): ${stderr}`); });
    const ready = (async () => {
      const control = await open(ctl, 'w');
      const answer = await open(ack, 'r');
      await control.write('enable\n');
      const buffer = Buffer.alloc(16);
      const { bytesRead } = await answer.read(buffer, 0, 16);
      await control.close();
      await answer.close();
      if (!buffer.subarray(0, bytesRead).toString().startsWith('ack')) throw new Error('perf did not acknowledge');
    })();
    await Promise.race([ready, failed]);
  } catch (error) {
    child.kill('SIGKILL');
    await removeProbe();
    throw error;
  }
  return {
    async stop() {
      child.kill('SIGINT');
      await exited;
      await removeProbe();
      return perf(['script', '-i', data, '--show-task-events', '-F', 'comm,pid,tid,time,event,trace']);
    },
    async abort() {
      child.kill('SIGKILL');
      await exited;
      await removeProbe();
    },
  };
}

const ntohs = (value) => ((value & 0xff) << 8) | ((value >> 8) & 0xff);
const ipv4 = (value) => [0, 8, 16, 24].map((shift) => (value >>> shift) & 0xff).join('.');

// `perf script` lines as events { kind, time (ms, CLOCK_MONOTONIC), pid, ... }:
// fork { child, parent }, exit, exec { file }, connect { fd, address },
// syscallConnect { fd }, connectResult { ret }, call { name } (a probed
// function's entry). A new thread is no process and gives no event.
export function parsePerfScript(text) {
  const events = [];
  for (const line of text.split('\n')) {
    const head = line.match(/^\s*(.*?)\s+(\d+)\/(\d+)\s+(\d+\.\d+):\s+(.*)$/);
    if (!head) continue;
    const [, comm, pid, tid, seconds, rest] = head;
    const base = { time: Number(seconds) * 1000, pid: Number(pid), tid: Number(tid), comm };
    let m;
    if ((m = rest.match(/^PERF_RECORD_FORK\((\d+):(\d+)\):\((\d+):(\d+)\)/))) {
      if (m[1] === m[2]) events.push({ ...base, kind: 'fork', child: Number(m[1]), parent: Number(m[3]) });
    } else if ((m = rest.match(/^PERF_RECORD_EXIT\((\d+):(\d+)\)/))) {
      if (m[1] === m[2]) events.push({ ...base, kind: 'exit', pid: Number(m[1]) });
    } else if ((m = rest.match(/^sched:sched_process_exec: filename=(.*) pid=(\d+) old_pid=\d+$/))) {
      events.push({ ...base, kind: 'exec', pid: Number(m[2]), file: m[1] });
    } else if ((m = rest.match(/^\S+:connect: \(\w+\) fd=(-?\d+) fam=(\d+) path="(.*)" apath="(.*)" port=(\d+) ip=(\d+)$/))) {
      const [, fd, family, path, abstract, port, ip] = m;
      let address;
      if (family === '1') address = path === '' ? `@${abstract}` : path;
      else if (family === '2') address = `${ipv4(Number(ip))}:${ntohs(Number(port))}`;
      else if (family === '10') address = `[ipv6]:${ntohs(Number(port))}`;
      else address = `family ${family}`;
      events.push({ ...base, kind: 'connect', fd: Number(fd), family: Number(family), address });
    } else if ((m = rest.match(/^\S+?:(\w+): \(\w+\)$/))) {
      events.push({ ...base, kind: 'call', name: m[1] });
    } else if ((m = rest.match(/^syscalls:sys_enter_connect: fd: 0x([0-9a-f]+),/))) {
      events.push({ ...base, kind: 'syscallConnect', fd: parseInt(m[1], 16) });
    } else if ((m = rest.match(/^syscalls:sys_exit_connect: 0x([0-9a-f]+)$/))) {
      // The result as a signed 64-bit number: 0, or -errno.
      events.push({ ...base, kind: 'connectResult', ret: Number(BigInt.asIntN(64, BigInt(`0x${m[1]}`))) });
    }
  }
  return events.sort((a, b) => a.time - b.time);
}

// What a process is, from its command line (read while it ran; a program
// that rewrites its title leaves one string with spaces in it) or else the
// last file it executed.
export function roleOf(cmdline, file) {
  const text = (cmdline ?? []).join(' ');
  const type = text.match(/(?:^| )--type=(\S+)/)?.[1];
  if (type) {
    const sub = text.match(/(?:^| )--utility-sub-type=(\S+)/)?.[1] ?? '';
    if (type === 'utility' && /network/i.test(sub)) return 'network (utility)';
    if (type === 'utility' && /storage/i.test(sub)) return 'storage (utility)';
    if (type === 'utility') return `utility ${sub.replace(/\.mojom\..*$/, '')}`.trim();
    if (type === 'gpu-process') return 'GPU';
    return type; // zygote, renderer, broker, ...
  }
  const exe = (file ?? text.split(' ')[0] ?? '').split('/').pop();
  const byName = {
    WebKitWebProcess: 'web', WebKitNetworkProcess: 'network', WebKitGPUProcess: 'GPU',
    bwrap: 'bwrap', 'xdg-dbus-proxy': 'xdg-dbus-proxy', chrome_crashpad_handler: 'crash handler',
    unshare: 'launcher', sh: 'launcher', dash: 'launcher', bash: 'launcher',
    'taverix-floor': 'UI', taverix: 'UI', chromium: 'browser (UI)',
  };
  return byName[exe] ?? (exe || '?');
}

// What a connect() reached: ctx { display, bus, proxyPort, httpsPort }.
export function describeTarget(address, ctx) {
  if (/\.X11-unix\/X\d+$/.test(address)) return `X display (${address})`;
  if (/\/wayland-\d+$/.test(address)) return 'Wayland display';
  if (ctx.bus && address === ctx.bus) return 'session bus';
  if (/dbus-proxy|\/bus$/.test(address) && address.startsWith('/')) return `bus (${address})`;
  if (address === '/run/dbus/system_bus_socket' || address === '/var/run/dbus/system_bus_socket') return 'system bus';
  const port = Number(address.match(/^127\.0\.0\.1:(\d+)$/)?.[1]);
  if (port && port === ctx.proxyPort) return 'test server (its proxy)';
  if (port && port === ctx.httpsPort) return 'test server';
  return address;
}

// The session bus's socket from a D-Bus address (unix:path=... or
// unix:abstract=...), as the connect events name it.
export function busSocket(address) {
  const path = address?.match(/unix:(?:[^;]*,)?path=([^,;]+)/)?.[1];
  if (path) return decodeURIComponent(path);
  const abstract = address?.match(/unix:(?:[^;]*,)?abstract=([^,;]+)/)?.[1];
  return abstract ? `@${decodeURIComponent(abstract)}` : undefined;
}

// The processes of the tree rooted at `rootPid` (the launcher the benchmark
// spawned), from the events: [{ pid, parent, started, forkedFrom, execs:
// [{ time, file }], exited, connects: [{ time, fd, address }] }], in the
// order they started. Events before `since` (ms) are left out.
export function processesOf(events, rootPid, since = -Infinity) {
  const byPid = new Map();
  const add = (pid, parent, started) => {
    const entry = { pid, parent, started, execs: [], connects: [], syscalls: [], calls: [], exited: undefined };
    byPid.set(pid, entry);
    return entry;
  };
  for (const event of events) {
    if (event.time < since) continue;
    if (event.kind === 'fork' && byPid.has(event.parent) && !byPid.has(event.child)) {
      add(event.child, event.parent, event.time);
      continue;
    }
    if (event.kind === 'exec' && event.pid === rootPid && !byPid.has(rootPid)) add(rootPid, undefined, event.time);
    const entry = byPid.get(event.pid);
    if (!entry) continue;
    if (event.kind === 'exec') {
      entry.execs.push({ time: event.time, file: event.file });
      entry.calls = [];
    }
    else if (event.kind === 'exit' && entry.exited === undefined) entry.exited = event.time;
    else if (event.kind === 'call') {
      // The first call of each function after the process's last exec.
      if (!entry.calls.some((c) => c.name === event.name)) entry.calls.push({ time: event.time, name: event.name });
    } else if (event.kind === 'connect') entry.connects.push({ time: event.time, tid: event.tid, fd: event.fd, address: event.address });
    else if (event.kind === 'syscallConnect') entry.syscalls.push({ time: event.time, tid: event.tid, fd: event.fd });
    else if (event.kind === 'connectResult') {
      const call = entry.syscalls.findLast((c) => c.tid === event.tid);
      if (call && call.ret === undefined) call.ret = event.ret;
    }
  }
  for (const entry of byPid.values()) {
    // A connect() the library did not see (made by a direct syscall): its
    // address is not known, only that it was made.
    for (const call of entry.syscalls) {
      const seen = entry.connects.find((c) => c.tid === call.tid && c.fd === call.fd && c.ret === undefined &&
                                              call.time >= c.time && call.time - c.time < 5);
      if (seen) seen.ret = call.ret;
      else entry.connects.push({ time: call.time, tid: call.tid, fd: call.fd, address: undefined, ret: call.ret });
    }
    entry.connects.sort((a, b) => a.time - b.time);
    delete entry.syscalls;
  }
  return [...byPid.values()].sort((a, b) => a.started - b.started);
}

const ERRNO = { 2: 'ENOENT', 13: 'EACCES', 101: 'ENETUNREACH', 111: 'ECONNREFUSED', 115: 'EINPROGRESS' };

// How a connect() ended: 0 (connected), -EINPROGRESS (a non-blocking
// socket on its way: it connects), or an error.
export const connected = (c) => c.ret === 0 || c.ret === -115;
const outcome = (c) => (c.ret === undefined ? 'result not seen' : c.ret === 0 ? 'connected'
  : c.ret === -115 ? 'in progress' : `failed: ${ERRNO[-c.ret] ?? `error ${-c.ret}`}`);

// Each process's role: from its command line or the file it executed, or
// (a fork that did neither and ended) its parent's.
function roles(launch) {
  const map = new Map();
  for (const p of launch.processes) {
    const cmdline = launch.cmdlines.get(p.pid);
    const file = p.execs.at(-1)?.file;
    map.set(p.pid, cmdline || file ? roleOf(cmdline, file) : `${map.get(p.parent) ?? '?'} (fork)`);
  }
  return map;
}

// The rows of one launch's timeline, ms after the spawn, in order:
// [{ at, what, who }]. `launch`: { spawnMono, processes (processesOf),
// cmdlines (pid -> argv, read at the load event), cpuMs (pid -> ms),
// targets (describeTarget's ctx), loadAt, marks: [{ at, what, who }] (the
// benchmark's own events, already ms after the spawn) }.
// Processes that ran and ended before the load event, connected nowhere and
// left no process behind (a launcher's helper commands, a check), grouped
// under the first of them: a run of them from one parent, each starting
// within 2 ms of the one before, becomes one group. Map pid -> group
// { first, pids, names, from, to }.
export function shortLivedGroups(launch) {
  const byPid = new Map(launch.processes.map((p) => [p.pid, p]));
  const children = new Map();
  for (const p of launch.processes) children.set(p.parent, [...(children.get(p.parent) ?? []), p.pid]);
  const brief = new Map();
  const isBrief = (pid) => {
    if (brief.has(pid)) return brief.get(pid);
    const p = byPid.get(pid);
    const value = p.exited !== undefined && p.exited - launch.spawnMono < launch.loadAt && p.connects.length === 0 &&
      (children.get(pid) ?? []).every(isBrief);
    brief.set(pid, value);
    return value;
  };
  const groups = new Map();
  let last;
  for (const p of launch.processes) {
    if (!isBrief(p.pid) || (p.parent !== undefined && brief.get(p.parent))) continue; // only the topmost
    const subtree = [];
    const walk = (pid) => { subtree.push(pid); for (const c of children.get(pid) ?? []) walk(c); };
    walk(p.pid);
    const to = Math.max(...subtree.map((pid) => byPid.get(pid).exited));
    if (last && last.parent === p.parent && p.started - last.to < 2) {
      last.pids.push(...subtree);
      last.names.push(byPid.get(p.pid));
      last.to = Math.max(last.to, to);
    } else {
      last = { first: p.pid, parent: p.parent, pids: subtree, names: [p], from: p.started, to };
    }
    for (const pid of subtree) groups.set(pid, last);
  }
  return groups;
}

export function timelineRows(launch) {
  const rows = [...launch.marks];
  const role = roles(launch);
  const label = (pid) => (role.has(pid) ? `${role.get(pid)} ${pid}` : String(pid));
  const since = (t) => t - launch.spawnMono;
  const brief = shortLivedGroups(launch);
  for (const group of new Set(brief.values())) {
    const names = group.names.map((p) => role.get(p.pid));
    const counted = [...new Set(names)].map((n) => {
      const count = names.filter((m) => m === n).length;
      return count > 1 ? `${n} x${count}` : n;
    });
    rows.push({ at: since(group.from), who: label(group.parent),
                what: `ran ${counted.join(', ')} (${group.pids.length} processes), all ended by ${since(group.to).toFixed(1)}` });
  }
  for (const p of launch.processes) {
    if (brief.has(p.pid)) continue;
    const who = label(p.pid);
    if (p.parent !== undefined) rows.push({ at: since(p.started), what: `forked by ${label(p.parent)}`, who });
    for (const exec of p.execs) rows.push({ at: since(exec.time), what: `exec ${exec.file}`, who });
    for (const call of p.calls) {
      const what = call.name === 'start_main' ? 'libraries loaded: main() starts' : `calls ${call.name}()`;
      rows.push({ at: since(call.time), what, who });
    }
    for (const c of p.connects) {
      const target = c.address === undefined ? `fd ${c.fd}, address not seen` : describeTarget(c.address, launch.targets);
      rows.push({ at: since(c.time), what: `connect() ${target}: ${outcome(c)}`, who });
    }
    if (p.exited !== undefined && since(p.exited) < launch.loadAt) rows.push({ at: since(p.exited), what: 'exit', who });
  }
  return rows.filter((r) => Number.isFinite(r.at) && r.at <= launch.loadAt + 1).sort((a, b) => a.at - b.at);
}

// One process a line: role, pid, start (its last exec, or its fork), its
// first useful work (the first connect() that connected, and to what), its
// CPU time to the load event.
export function processSummary(launch) {
  const role = roles(launch);
  return launch.processes.map((p) => {
    const since = (t) => (t === undefined ? undefined : t - launch.spawnMono);
    const first = p.connects.find(connected);
    const server = p.connects.find((c) => c.address && /^test server/.test(describeTarget(c.address, launch.targets)));
    return {
      pid: p.pid,
      role: role.get(p.pid),
      command: (launch.cmdlines.get(p.pid) ?? []).join(' ').slice(0, 160) || p.execs.at(-1)?.file,
      startMs: since(p.execs.at(-1)?.time ?? p.started),
      firstConnectMs: since(first?.time),
      firstConnect: first ? (first.address === undefined ? '?' : describeTarget(first.address, launch.targets)) : undefined,
      testServerMs: since(server?.time),
      cpuMs: launch.cpuMs.get(p.pid),
      exitedMs: since(p.exited),
    };
  });
}

const ms = (v) => (Number.isFinite(v) ? v.toFixed(1).padStart(7) : '      -');

export function formatTimeline(name, launch) {
  const lines = [`${name}: one cold launch, ms after the spawn`];
  lines.push(`      ms  ${'process'.padEnd(24)} event`);
  for (const row of timelineRows(launch)) {
    lines.push(`${ms(row.at)}  ${(row.who ?? '').padEnd(24)} ${row.what}`);
  }
  lines.push('', `${name}: processes (start: the last exec, or the fork; useful: the first connect() that ` +
             'connected; server: the first connect() to the test server; CPU to the load event, 10 ms ticks)');
  lines.push(`${'role'.padEnd(20)} ${'pid'.padStart(7)} ${'start'.padStart(7)} ${'useful'.padStart(7)} ` +
             `${'server'.padStart(7)}  ${'CPU'.padStart(5)}  first connect() that connected`);
  const brief = shortLivedGroups(launch);
  for (const p of processSummary(launch)) {
    if (brief.has(p.pid)) continue;
    const cpu = Number.isFinite(p.cpuMs) ? String(Math.round(p.cpuMs)).padStart(5)
      : p.exitedMs !== undefined ? ' gone' : '    -';
    lines.push(`${p.role.padEnd(20)} ${String(p.pid).padStart(7)} ${ms(p.startMs)} ${ms(p.firstConnectMs)} ` +
               `${ms(p.testServerMs)}  ${cpu}  ${p.firstConnect ?? '-'}`);
  }
  if (brief.size > 0) lines.push(`(and ${brief.size} short-lived processes, in the timeline above)`);
  return lines.join('\n');
}

// The moments that show where a launch's time goes, ms after the spawn:
// { key: ms }. From the processes: the UI process's program started (its
// last exec) and its first connect() that connected, the process that
// fetches the page (the first network process) and the one that renders it
// (the first web process or renderer) started, the first connect() to the
// test server; from the marks: those carrying a key.
export const MILESTONES = [
  ['uiExec', 'UI process: program exec'],
  ['uiMain', 'UI process: libraries loaded, main()'],
  ['uiConnect', 'UI process: first connect (display)'],
  ['uiLoadUri', 'UI process: webkit_web_view_load_uri()'],
  ['networkStart', 'network process: start'],
  ['serverConnect', 'first connect() to the test server'],
  ['rendererStart', 'web process / renderer: start'],
  ['navigation', 'navigation start (page)'],
  ['documentArrives', 'GET /dashboard reaches the server'],
  ['documentAnswered', 'server has sent the document'],
  ['responseStart', 'responseStart (page)'],
  ['domContentLoaded', 'DOMContentLoaded (page)'],
  ['load', 'load event (page)'],
  ['loadPost', "load handler's POST reaches the server"],
];

// When the launch's first process (the UI) first called `name`.
function callAt(launch, name) {
  const call = launch.processes[0]?.calls.find((c) => c.name === name);
  return call ? call.time - launch.spawnMono : undefined;
}

export function milestones(launch) {
  const summary = processSummary(launch);
  const root = summary[0];
  const first = (pattern) => summary.find((p) => pattern.test(p.role ?? ''));
  const out = {
    uiExec: root?.startMs,
    uiMain: callAt(launch, 'start_main'),
    uiConnect: root?.firstConnectMs,
    uiLoadUri: callAt(launch, 'webkit_web_view_load_uri'),
    networkStart: first(/^network/)?.startMs,
    serverConnect: Math.min(...summary.map((p) => p.testServerMs ?? Infinity)),
    rendererStart: first(/^(web|renderer)$/)?.startMs,
  };
  for (const mark of launch.marks) if (mark.key && out[mark.key] === undefined) out[mark.key] = mark.at;
  return Object.fromEntries(Object.entries(out).filter(([, v]) => Number.isFinite(v)));
}

const median = (values) => {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return undefined;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// The programs side by side, one milestone a row (medians over the runs).
export function formatMilestones(order, results) {
  const runs = Math.max(...order.map((name) => results[name].length));
  const lines = [`Side by side, ms after the spawn${runs > 1 ? ` (medians of ${runs} launches; range in brackets)` : ''}:`];
  lines.push(`${''.padEnd(42)}${order.map((name) => name.padStart(runs > 1 ? 22 : 10)).join('')}`);
  const table = Object.fromEntries(order.map((name) => [name, results[name].map(milestones)]));
  for (const [key, label] of MILESTONES) {
    const cells = order.map((name) => {
      const values = table[name].map((m) => m[key]).filter(Number.isFinite);
      if (values.length === 0) return '-'.padStart(runs > 1 ? 22 : 10);
      const mid = median(values).toFixed(0);
      if (runs === 1) return mid.padStart(10);
      return `${mid} (${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)})`.padStart(22);
    });
    lines.push(`${label.padEnd(42)}${cells.join('')}`);
  }
  return lines.join('\n');
}

// The argv of every live process of `pids` (read at the load event, when
// the programs' processes still run), for their roles.
export async function commandLines(pids) {
  const map = new Map();
  for (const pid of pids) {
    try {
      const text = await readFile(`/proc/${pid}/cmdline`, 'latin1');
      map.set(pid, text.split('\0').filter((a) => a !== ''));
    } catch {
      // ended already
    }
  }
  return map;
}
