// The timeline's reading of perf's records (bench/run --timeline): which
// records make a process tree, what each connect() reached and how it
// ended, and the roles read from command lines. Plain text in, no perf run.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { busSocket, describeTarget, parseProbe, parsePerfScript, processesOf, processSummary, roleOf, symbolAddress,
         timelineRows } from './timeline.mjs';

// One launch as `perf script --show-task-events -F comm,pid,tid,time,event,trace`
// prints it, with a stranger's process (900) in between: the launcher 100
// execs the program, which starts a thread (no process), a helper that runs
// and ends, and a network process that connects to the display (abstract
// socket, refused), the bus, the proxy (in progress) and once past the C
// library (no address recorded).
const SCRIPT = `
         unshare   100/100   1000.000100: sched:sched_process_exec: filename=/usr/bin/unshare pid=100 old_pid=100
         unshare   100/100   1000.000150: taverix_bench:start_main: (7f0010b000)
            make   900/900   1000.000200: PERF_RECORD_FORK(901:901):(900:900)
         taverix   100/100   1000.004000: sched:sched_process_exec: filename=/opt/app/taverix pid=100 old_pid=100
         taverix   100/100   1000.004500: taverix_bench:start_main: (7f0010b000)
         taverix   100/100   1000.005000: PERF_RECORD_FORK(100:101):(100:100)
         taverix   100/101   1000.005500: taverix_bench:webkit_web_view_load_uri: (7f0020c000)
         taverix   100/100   1000.005600: taverix_bench:webkit_web_view_load_uri: (7f0020c000)
         taverix   100/100   1000.006000: PERF_RECORD_FORK(102:102):(100:100)
         taverix   100/100   1000.006010: sched:sched_process_fork: comm=taverix pid=100 child_comm=taverix child_pid=102
           bwrap   102/102   1000.007000: sched:sched_process_exec: filename=/usr/bin/bwrap pid=102 old_pid=102
           bwrap   102/102   1000.009000: PERF_RECORD_EXIT(102:102):(100:100)
         taverix   100/100   1000.010000: PERF_RECORD_FORK(103:103):(100:100)
 WebKitNetworkPr   103/103   1000.011000: sched:sched_process_exec: filename=/usr/lib/webkit/WebKitNetworkProcess pid=103 old_pid=103
 WebKitNetworkPr   103/104   1000.020000: taverix_bench:connect: (7f0010a7b0) fd=7 fam=1 path="" apath="/tmp/.X11-unix/X3" port=29743 ip=1
 WebKitNetworkPr   103/104   1000.020010: syscalls:sys_enter_connect: fd: 0x00000007, uservaddr: 0x7ffe, addrlen: 0x00000014
 WebKitNetworkPr   103/104   1000.020020: syscalls:sys_exit_connect: 0xffffffffffffff91
 WebKitNetworkPr   103/103   1000.030000: taverix_bench:connect: (7f0010a7b0) fd=8 fam=1 path="/tmp/dbus-abc" apath="tmp/dbus-abc" port=1 ip=1
 WebKitNetworkPr   103/103   1000.030010: syscalls:sys_enter_connect: fd: 0x00000008, uservaddr: 0x7ffe, addrlen: 0x00000010
 WebKitNetworkPr   103/103   1000.030020: syscalls:sys_exit_connect: 0x0
 WebKitNetworkPr   103/105   1000.040000: taverix_bench:connect: (7f0010a7b0) fd=9 fam=2 path="" apath="" port=12577 ip=16777343
 WebKitNetworkPr   103/105   1000.040010: syscalls:sys_enter_connect: fd: 0x00000009, uservaddr: 0x7ffe, addrlen: 0x00000010
 WebKitNetworkPr   103/105   1000.040020: syscalls:sys_exit_connect: 0xffffffffffffff8d
 WebKitNetworkPr   103/103   1000.050000: syscalls:sys_enter_connect: fd: 0x0000000a, uservaddr: 0x7ffe, addrlen: 0x00000010
 WebKitNetworkPr   103/103   1000.050020: syscalls:sys_exit_connect: 0x0
            make   901/901   1000.060000: taverix_bench:connect: (7f0010a7b0) fd=3 fam=2 path="" apath="" port=12577 ip=16777343
`;

const TARGETS = { bus: '/tmp/dbus-abc', proxyPort: 8497, httpsPort: 9000 }; // 12577 is 8497 in network order

function launchOf(text, loadAt = 100) {
  const events = parsePerfScript(text);
  return {
    spawnMono: 1000000,
    processes: processesOf(events, 100),
    cmdlines: new Map([[103, ['/usr/lib/webkit/WebKitNetworkProcess', '7', '12']]]),
    cpuMs: new Map([[100, 120], [103, 40]]),
    targets: TARGETS,
    marks: [{ at: 0, what: 'spawn', who: 'bench' }],
    loadAt,
  };
}

test('the tree holds the launch\'s processes, not its threads or a stranger\'s, and every connect() with its end', () => {
  const launch = launchOf(SCRIPT);
  assert.deepEqual(launch.processes.map((p) => [p.pid, p.parent]), [[100, undefined], [102, 100], [103, 100]]);
  const [root, helper, network] = launch.processes;
  assert.deepEqual(root.execs.map((e) => e.file), ['/usr/bin/unshare', '/opt/app/taverix']);
  assert.equal(helper.exited, 1000009);
  assert.deepEqual(network.connects.map((c) => [c.address, c.ret]), [
    ['@/tmp/.X11-unix/X3', -111],
    ['/tmp/dbus-abc', 0],
    ['127.0.0.1:8497', -115],
    [undefined, 0], // past the C library: made, address not seen
  ]);

  const summary = processSummary(launch);
  assert.deepEqual(summary.map((p) => [p.role, p.startMs, p.firstConnect, p.firstConnectMs, p.testServerMs]), [
    ['UI', 4, undefined, undefined, undefined],
    ['bwrap', 7, undefined, undefined, undefined],
    // The refused display is no useful work; the bus is.
    ['network', 11, 'session bus', 30, 40],
  ]);

  const rows = timelineRows(launch).map((r) => `${r.at.toFixed(0)} ${r.who}: ${r.what}`);
  assert.deepEqual(rows, [
    '0 bench: spawn',
    '0 UI 100: exec /usr/bin/unshare',
    '4 UI 100: exec /opt/app/taverix',
    // Calls count from the last exec, the first of each function only.
    '5 UI 100: libraries loaded: main() starts',
    '6 UI 100: calls webkit_web_view_load_uri()',
    '6 UI 100: ran bwrap (1 processes), all ended by 9.0',
    '10 network 103: forked by UI 100',
    '11 network 103: exec /usr/lib/webkit/WebKitNetworkProcess',
    '20 network 103: connect() X display (@/tmp/.X11-unix/X3): failed: ECONNREFUSED',
    '30 network 103: connect() session bus: connected',
    '40 network 103: connect() test server (its proxy): in progress',
    '50 network 103: connect() fd 10, address not seen: connected',
  ]);
});

test('roles come from the command line, a rewritten title included, else from the file executed', () => {
  const cases = [
    [['/usr/lib/chromium/chromium --type=renderer --crashpad-handler-pid=9 --renderer-client-id=5'], undefined, 'renderer'],
    [['/usr/lib/chromium/chromium', '--type=utility', '--utility-sub-type=network.mojom.NetworkService'], undefined,
     'network (utility)'],
    [['/usr/lib/chromium/chromium --type=utility --utility-sub-type=storage.mojom.StorageService'], undefined,
     'storage (utility)'],
    [['/usr/lib/chromium/chromium --type=gpu-process --gpu-preferences=AA'], undefined, 'GPU'],
    [['/usr/lib/chromium/chromium --type=zygote'], undefined, 'zygote'],
    [['127.0.0.1:37621 --window-size=1240,840'], '/usr/lib/chromium/chromium', 'browser (UI)'],
    [undefined, '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess', 'web'],
    [undefined, '/usr/bin/xdg-dbus-proxy', 'xdg-dbus-proxy'],
    [undefined, '/usr/bin/expr', 'expr'],
  ];
  for (const [cmdline, file, role] of cases) assert.equal(roleOf(cmdline, file), role, `${cmdline} ${file}`);
});

test('connect() targets and the bus address are named as the launch knows them', () => {
  const cases = [
    ['/tmp/.X11-unix/X2', 'X display (/tmp/.X11-unix/X2)'],
    ['/run/user/0/wayland-0', 'Wayland display'],
    ['/tmp/dbus-abc', 'session bus'],
    ['/run/dbus/system_bus_socket', 'system bus'],
    ['127.0.0.1:8497', 'test server (its proxy)'],
    ['127.0.0.1:9000', 'test server'],
    ['10.0.0.1:443', '10.0.0.1:443'],
  ];
  for (const [address, named] of cases) assert.equal(describeTarget(address, TARGETS), named, address);
  assert.equal(busSocket('unix:path=/tmp/dbus-abc,guid=0123'), '/tmp/dbus-abc');
  assert.equal(busSocket('unix:abstract=/tmp/dbus-x,guid=1'), '@/tmp/dbus-x');
  assert.equal(busSocket(undefined), undefined);
});

test('--probe names a function by its symbol, mangled or demangled, or an address', () => {
  assert.deepEqual(parseProbe('on_startup=build/app/taverix:ns::on_startup'),
                   { name: 'on_startup', file: 'build/app/taverix', func: 'ns::on_startup' });
  for (const bad of ['on_startup', '2x=app:f', 'a-b=app:f', 'start_main=app:f']) {
    assert.ok(parseProbe(bad).error, bad);
  }
  const nm = [
    '0000000000031ba4 t _ZN2ns10on_startupERi.cold',
    '0000000000054440 t _ZN2ns10on_startupERi',
    '00000000000b19b0 T _ZN2ns6finishEv',
  ].join('\n');
  const demangled = [
    '0000000000031ba4 t ns::on_startup(int&) [clone .cold]',
    '0000000000054440 t ns::on_startup(int&)',
    '00000000000b19b0 T ns::finish()',
    '00000000000b54e0 T ns::Builder::build[abi:cxx11]()',
  ].join('\n');
  const cases = [
    ['_ZN2ns6finishEv', '0xb19b0'],
    ['ns::on_startup', '0x54440'], // not its cold part
    ['ns::finish()', '0xb19b0'],
    ['ns::Builder::build', '0xb54e0'], // its ABI tag left out
    ['0x1234', '0x1234'],
    ['ns::missing', undefined],
    ['ns::on', undefined], // a prefix of a name is no name
  ];
  for (const [func, address] of cases) assert.equal(symbolAddress(nm, demangled, func), address, func);
});
