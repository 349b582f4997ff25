// The start-up and memory benchmark: the same local HTTPS dashboard served
// to the app, to the floor program and to Chromium's app mode, launched in
// turn (a, b, c, a, b, c, ...) with fresh profiles. Run it with bench/run,
// which provides the X server and the private session bus.
//
// For every launch: the time from right before the spawn to the arrival at
// the test server of the POST that the page sends from its `load` handler;
// the PSS summed over the program's whole process tree at that moment and
// 2 s later; the number of those processes. Per program: the stripped size
// of its binary. The report gives medians, the app's ratios to each baseline
// and PASS/MISS for every target.
import { execFile } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs, promisify } from 'node:util';

import { launch, makeProfile } from '../../tests/e2e/lib/app.mjs';
import { makeCertificates } from '../../tests/e2e/lib/certs.mjs';
import { TestWeb } from '../../tests/e2e/lib/web.mjs';
import { unmap, visibleWindows } from '../../tests/e2e/lib/x11.mjs';
import { DASHBOARD_PATHS, DASHBOARD_URL, LOADED_PATH, LOADED_URL, serveDashboard } from './page.mjs';
import { idleDelta, markedProcesses, measureTree, processTree, threadSnapshot } from './proc.mjs';
import { formatIdle, formatReport, IDLE_STATES, judge, judgeIdle, pairedInterval, summarise } from './report.mjs';
import { busSocket, commandLines, formatMilestones, formatTimeline, parseProbe, parsePerfScript, processesOf, processSummary, startRecorder,
         timelineRows } from './timeline.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');

// The display the programs ran on, for the report.
const DISPLAY_NAME = process.env.TAVERIX_E2E_DISPLAY === 'wayland' ? 'sway headless (Wayland)' : 'Xvfb';

export const USAGE = `usage: bench/run [options]
  --quick           the app and the floor only, one run, no warm-up (a check that it completes)
  --runs N          measured launches of each program, 1..50 (default 5)
  --warmup N        unmeasured launches of each program first, 0..5 (default 1; 0 with --quick)
  --only LIST       programs to measure, comma-separated: taverix,floor,chromium (default all)
  --no-accel        also measure the app and the floor with the engine's compositing off
                    (hardware acceleration policy "never")
  --warm            after each (cold) launch, launch the same program again on the same
                    profile and measure that warm start too
  --idle S          instead of start-up: load the dashboard once per program, let it settle,
                    then measure S seconds (10..600) of CPU time and wake-ups with the
                    window shown and again with it unmapped (minimised); --runs is ignored
  --timeline        instead of the figures: after the warm-up, --runs cold launches of each
                    program (default 1) recorded with perf (as root), each printed as a
                    timeline: every process's start and first connect(), the navigation, the
                    server's view of the document, the page's clock, ms after the spawn
  --probe NAME=FILE:FUNCTION  with --timeline, also mark each call of FUNCTION in FILE (a
                    symbol, mangled or demangled without its parameters, or an address)
  --floor-unconfined  run the floor's web processes unconfined, the baseline before the
                    app's sandbox (by default the floor confines them as the app does)
  --build DIR       build folder holding app/taverix and bench/floor/taverix-floor
                    (default: TAVERIX_BIN and FLOOR_BIN, else <repo>/build)
  --timeout S       seconds each launch may take to reach its load event, 5..300 (default 30)
  --json FILE       also write every figure as JSON to FILE
  --help            this text`;

export class UsageError extends Error {}

const PROGRAMS = ['taverix', 'floor', 'chromium'];
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_MAIN = '/usr/lib/chromium/chromium';
// Makes WebKitGTK use the hardware acceleration policy "never" (no
// accelerated compositing), as webkit_settings_set_hardware_acceleration_policy
// would in the program itself.
const NO_ACCEL_ENV = { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
const LATER_MS = 2000;
const SETTLE_MS = 500;

function integer(text, name, low, high) {
  if (!/^[0-9]+$/.test(text ?? '')) throw new UsageError(`${name} wants a whole number, not "${text}"`);
  const value = Number(text);
  if (value < low || value > high) throw new UsageError(`${name} must be within ${low}..${high}, not ${value}`);
  return value;
}

// The command line as options, or a UsageError naming what is wrong.
export function parseOptions(argv, env = process.env) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      options: {
        quick: { type: 'boolean' },
        runs: { type: 'string' },
        warmup: { type: 'string' },
        only: { type: 'string' },
        'no-accel': { type: 'boolean' },
        'floor-unconfined': { type: 'boolean' },
        warm: { type: 'boolean' },
        idle: { type: 'string' },
        timeline: { type: 'boolean' },
        probe: { type: 'string', multiple: true },
        build: { type: 'string' },
        timeout: { type: 'string' },
        json: { type: 'string' },
        help: { type: 'boolean' },
        check: { type: 'boolean' }, // bench/run: validate, then say what to install
      },
      strict: true,
      allowPositionals: false,
    });
  } catch (error) {
    throw new UsageError(error.message);
  }
  const v = parsed.values;
  if (v.help) return { help: true };
  const quick = Boolean(v.quick);
  const idleS = v.idle === undefined ? undefined : integer(v.idle, '--idle', 10, 600);
  if (idleS !== undefined && (v.warm || v['no-accel'])) {
    throw new UsageError('--idle measures one settled launch per program: give --warm and --no-accel without it');
  }
  if (v.timeline && (v.warm || v['no-accel'] || idleS !== undefined)) {
    throw new UsageError('--timeline records cold launches: give --warm, --no-accel and --idle without it');
  }
  if (v.probe && !v.timeline) throw new UsageError('--probe marks calls on a timeline: give it with --timeline');
  const probes = (v.probe ?? []).map(parseProbe);
  for (const probe of probes) {
    if (probe.error) throw new UsageError(probe.error);
    probe.file = resolve(probe.file);
    executable(probe.file, `--probe ${probe.name}: ${probe.file}`);
  }
  if (new Set(probes.map((probe) => probe.name)).size !== probes.length) throw new UsageError('--probe names a NAME twice');
  if (quick && (v.runs !== undefined || v.only !== undefined)) {
    throw new UsageError('--quick fixes the programs and the runs: give --runs and --only without it');
  }
  const only = quick ? ['taverix', 'floor']
    : v.only === undefined ? PROGRAMS : v.only.split(',').map((name) => name.trim());
  for (const name of only) {
    if (!PROGRAMS.includes(name)) throw new UsageError(`unknown program "${name}" in --only (${PROGRAMS.join(', ')})`);
  }
  if (new Set(only).size !== only.length) throw new UsageError('--only names a program twice');
  if (!only.includes('taverix')) throw new UsageError('--only must include taverix: every figure is a ratio to it');

  // Set but empty (ctest's way of saying the target does not exist) is an
  // error, not a reason to look elsewhere.
  for (const name of ['TAVERIX_BIN', 'FLOOR_BIN']) {
    if (v.build === undefined && env[name] === '') throw new UsageError(`${name} is empty: is its target built?`);
  }
  let taverixBin = env.TAVERIX_BIN;
  let floorBin = env.FLOOR_BIN;
  if (v.build !== undefined || !taverixBin || !floorBin) {
    const build = resolve(v.build ?? join(repo, 'build'));
    if (v.build !== undefined || !taverixBin) taverixBin = join(build, 'app/taverix');
    if (v.build !== undefined || !floorBin) floorBin = join(build, 'bench/floor/taverix-floor');
  }
  return {
    quick,
    runs: quick ? 1 : v.runs === undefined ? (v.timeline ? 1 : 5) : integer(v.runs, '--runs', 1, 50),
    warmup: v.warmup !== undefined ? integer(v.warmup, '--warmup', 0, 5) : quick ? 0 : 1,
    only,
    noAccel: Boolean(v['no-accel']),
    floorSandbox: !v['floor-unconfined'],
    warm: Boolean(v.warm),
    idleS,
    timeline: Boolean(v.timeline),
    probes,
    timeoutS: v.timeout === undefined ? 30 : integer(v.timeout, '--timeout', 5, 300),
    json: v.json === undefined ? undefined : resolve(v.json),
    check: Boolean(v.check),
    taverixBin,
    floorBin,
  };
}

function executable(path, what, hint) {
  try {
    accessSync(path, constants.X_OK);
  } catch {
    throw new UsageError(`${what} not found or not executable at ${path}${hint ? `: ${hint}` : ''}`);
  }
}

// The programs to launch, in the order they alternate. Each one:
// { name, slug, program, args(profile, ctx), env, binary, prepare? }.
export function subjects(options) {
  const list = [];
  const buildHint = 'build it (cmake --build build --target taverix taverix-floor) or give --build DIR';
  // The app confines its web processes where bubblewrap can; the floor
  // does the same unless told otherwise.
  const floorArgs = options.floorSandbox === false ? [] : ['--sandbox'];
  const webkit = (name, program, args, env = {}) => ({
    name,
    slug: name.replace(/[^a-z]+/g, '-'),
    program,
    args: () => args,
    env,
    binary: program,
  });
  if (options.only.includes('taverix')) {
    executable(options.taverixBin, 'the app', buildHint);
    list.push(webkit('taverix', options.taverixBin, []));
  }
  if (options.only.includes('floor')) {
    executable(options.floorBin, 'the floor program', buildHint);
    list.push(webkit('floor', options.floorBin, [...floorArgs, DASHBOARD_URL]));
  }
  if (options.only.includes('chromium')) list.push(chromium());
  if (options.noAccel) {
    if (options.only.includes('taverix')) {
      list.push(webkit('taverix no-accel', options.taverixBin, [], NO_ACCEL_ENV));
    }
    if (options.only.includes('floor')) {
      list.push(webkit('floor no-accel', options.floorBin, [...floorArgs, DASHBOARD_URL], NO_ACCEL_ENV));
    }
  }
  return list;
}

// Debian's Chromium in app mode, for a closed network, trusting the test CA
// through an NSS database of its own in the fresh HOME.
function chromium() {
  return {
    name: 'chromium',
    slug: 'chromium',
    program: CHROMIUM,
    binary: CHROMIUM_MAIN,
    env: {},
    async prepare(profile, ctx) {
      const db = join(profile.HOME, '.pki/nssdb');
      mkdirSync(db, { recursive: true });
      await tool('certutil', ['-N', '-d', `sql:${db}`, '--empty-password']);
      await tool('certutil', ['-A', '-d', `sql:${db}`, '-n', 'test-ca', '-t', 'C,,', '-i', ctx.certs.caPath]);
    },
    args(profile, ctx) {
      return [
        `--app=${DASHBOARD_URL}`,
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--user-data-dir=${join(profile.root, 'chromium')}`,
        `--proxy-server=${ctx.web.proxyUrl}`,
        '--window-size=1240,840',
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      ];
    },
  };
}

async function tool(program, args) {
  try {
    const { stdout } = await run(program, args, { timeout: 30000, maxBuffer: 16 << 20 });
    return stdout;
  } catch (error) {
    throw new Error(`${program} ${args.join(' ')}: ${error.stderr || error.message}`);
  }
}

// Size in bytes of `path` once stripped (a copy is stripped, never the file).
async function strippedSize(path, scratch) {
  const copy = join(scratch, 'stripped');
  await tool('strip', ['-o', copy, path]);
  const size = statSync(copy).size;
  rmSync(copy, { force: true });
  return size;
}

async function binarySize(subject, scratch) {
  // Chromium's main binary is already stripped and far too large to copy
  // on every run; its size is given for reference only.
  if (subject.name === 'chromium') return statSync(subject.binary).size;
  return strippedSize(subject.binary, scratch);
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no load event within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Ends a launch and waits until none of it runs. The program is first asked
// to quit (SIGTERM, as a session's log-out does) so that it can write its
// caches as it would on any ordinary exit, which a warm start depends on;
// whatever is left after GRACE_MS is killed.
const GRACE_MS = 5000;
async function endLaunch(app, marker) {
  if (app.running) {
    try {
      app.signal('SIGTERM');
      await app.waitExit(GRACE_MS);
    } catch {
      // still running, or gone already: the kill below settles it
    }
  }
  await app.kill();
  const deadline = Date.now() + 10000;
  for (;;) {
    const left = markedProcesses(marker);
    if (left.length === 0) return;
    // The engine's helpers end by themselves once their channel to the
    // program closes; give them a moment before killing them.
    if (Date.now() > deadline - 8000) {
      for (const pid of left) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // gone already
        }
      }
    }
    if (Date.now() > deadline) throw new Error(`processes ${left.join(' ')} outlived their launch`);
    await sleep(50);
  }
}

// How the launch got the dashboard's own files from the server: requests
// answered in full, and requests that revalidated a cached copy (If-None-Match,
// answered 304). Files it never asked for came from its cache.
function dashboardTraffic(requests) {
  const own = requests.filter((r) => r.host === new URL(DASHBOARD_URL).host && DASHBOARD_PATHS.includes(r.path));
  const revalidated = own.filter((r) => typeof r.headers['if-none-match'] === 'string').length;
  const cached = DASHBOARD_PATHS.filter((path) => !own.some((r) => r.path === path)).length;
  return { full: own.length - revalidated, revalidated, cached };
}

// One launch of one program on `profile`, up to its load event and 2 s
// after it: its figures, or an Error saying what failed. `then(app, marker,
// launched)`, when given, runs before the launch ends and its result becomes
// `extra`; `launched` is { start, atLoad, arrivalAt, page }, the times on
// performance.now().
async function measureOnce(ctx, subject, profile, then) {
  ctx.web.reset();
  serveDashboard(ctx.web);
  const loaded = new Promise((done) => {
    ctx.web.route(LOADED_URL, (request, body) => {
      done({ at: performance.now(), body });
      return { status: 204, headers: { 'cache-control': 'no-store' }, body: '' };
    });
  });

  const id = `${process.pid}-${++ctx.launches}`;
  const marker = `TAVERIX_BENCH_LAUNCH=${id}`;
  const args = subject.args(profile, ctx);
  const env = { ...subject.env, TAVERIX_BENCH_LAUNCH: id };
  const start = performance.now();
  const app = launch(subject.program, args, {
    bundlePath: ctx.certs.bundlePath,
    proxyUrl: ctx.web.proxyUrl,
    profile,
    env,
  });
  try {
    const ended = app.exited.then(({ code, signal }) => {
      throw new Error(`${subject.name} ended (${signal ?? `status ${code}`}) before its load event`);
    });
    const arrival = await withTimeout(Promise.race([loaded, ended]), ctx.timeoutS * 1000, subject.name);
    const atLoad = measureTree(app.pid, marker);
    await sleep(LATER_MS);
    if (!app.running) throw new Error(`${subject.name} ended within ${LATER_MS} ms of its load event`);
    const later = measureTree(app.pid, marker);
    const traffic = dashboardTraffic(ctx.web.requests);

    let page = {};
    try {
      page = JSON.parse(arrival.body.toString('utf8'));
    } catch {
      // the timings are extra; the arrival alone is the measurement
    }
    const startWall = performance.timeOrigin + start;
    const figures = {
      startupMs: arrival.at - start,
      navigationMs: Number.isFinite(page.timeOrigin) ? page.timeOrigin - startWall : undefined,
      pageLoadMs: page.loadEventStart,
      // The page's own clock from the navigation start: the document's last
      // byte and its DOMContentLoaded, which split the time to the load event
      // into the network's part and the document's.
      responseEndMs: page.responseEnd ?? undefined,
      domContentLoadedMs: page.domContentLoaded ?? undefined,
      cpuLoadMs: atLoad.cpuMs,
      pssLoadKiB: atLoad.pssKiB,
      pssLaterKiB: later.pssKiB,
      anonLoadKiB: atLoad.anonShmemKiB,
      anonLaterKiB: later.anonShmemKiB,
      processes: atLoad.processes,
      processesLater: later.processes,
      processNames: later.names,
      byProcessLoad: atLoad.byProcess,
      byProcessLater: later.byProcess,
      traffic,
      strayConnects: ctx.web.connects.map((c) => c.target).filter((t) => !/(^|\.)taverix\.com:443$/.test(t)),
    };
    if (then) figures.extra = await then(app, marker, { start, atLoad, arrivalAt: arrival.at, page });
    return figures;
  } catch (error) {
    error.message += `\n${app.output()}`;
    throw error;
  } finally {
    await endLaunch(app, marker);
  }
}

// A fresh profile for `subject`, prepared (Chromium's certificate database).
async function freshProfile(ctx, subject) {
  const profile = makeProfile(ctx.dir, subject.slug);
  try {
    if (subject.prepare) await subject.prepare(profile, ctx);
  } catch (error) {
    rmSync(profile.root, { recursive: true, force: true });
    throw error;
  }
  return profile;
}

// The CMake build type of the build folder holding `binary` (its
// CMakeCache.txt is up to three folders above it), or undefined.
function buildType(binary) {
  let dir = dirname(binary);
  for (let up = 0; up < 3; up++, dir = dirname(dir)) {
    let cache;
    try {
      cache = readFileSync(join(dir, 'CMakeCache.txt'), 'utf8');
    } catch {
      continue;
    }
    return cache.match(/^CMAKE_BUILD_TYPE:STRING=(.*)$/m)?.[1] ?? '';
  }
  return undefined;
}

function describeBuild(binary) {
  const type = buildType(binary);
  if (type === undefined) return `${binary} (build type unknown)`;
  if (/^(Release|MinSizeRel|RelWithDebInfo)$/.test(type)) return `${binary} (${type} build)`;
  return `${binary} (${type || 'no'} build type: unoptimised, the figures are not the app's)`;
}

async function machine() {
  const free = await tool('free', ['-h']).catch(() => '');
  const memory = free.split('\n').find((line) => line.startsWith('Mem:'))?.trim().split(/\s+/)[1];
  const webkit = (await tool('pkg-config', ['--modversion', 'webkit2gtk-4.1']).catch(() => '?')).trim();
  return {
    cpu: os.cpus()[0]?.model ?? '?',
    nproc: os.availableParallelism(),
    memory: memory ?? '?',
    kernel: os.release(),
    loadStart: os.loadavg(),
    webkit,
  };
}

async function chromiumVersion() {
  return (await tool(CHROMIUM_MAIN, ['--version']).catch(() => '?')).trim();
}

const round1 = (value) => (Number.isFinite(value) ? Math.round(value * 10) / 10 : value);

// Idle cost: after the load event, IDLE_SETTLE_MS for the page and the
// engine to finish what a load leaves behind (its memory-pressure checks,
// the first garbage collections), then the window shown for S seconds, then
// unmapped (what a window manager does when it minimises a window; the
// benchmark's X server has none) for S seconds after a shorter settle.
const IDLE_SETTLE_MS = 10000;
const UNMAPPED_SETTLE_MS = 3000;

async function idleWindow(app, marker, seconds) {
  const memoryBefore = measureTree(app.pid, marker);
  const before = threadSnapshot(processTree(app.pid, marker));
  await sleep(seconds * 1000);
  if (!app.running) throw new Error('the program ended while idle');
  const delta = idleDelta(before, threadSnapshot(processTree(app.pid, marker)));
  const memoryAfter = measureTree(app.pid, marker);
  return {
    ...delta,
    pssBeforeKiB: memoryBefore.pssKiB,
    pssAfterKiB: memoryAfter.pssKiB,
    anonBeforeKiB: memoryBefore.anonShmemKiB,
    anonAfterKiB: memoryAfter.anonShmemKiB,
  };
}

async function measureIdle(ctx, subject, seconds) {
  const profile = await freshProfile(ctx, subject);
  try {
    return await measureOnce(ctx, subject, profile, async (app, marker) => {
      await sleep(IDLE_SETTLE_MS);
      const states = { shown: await idleWindow(app, marker, seconds) };
      const window = (await visibleWindows({ pid: app.pid }))[0];
      if (window === undefined) {
        states.unmappedError = `no mapped window with _NET_WM_PID ${app.pid}`;
        return states;
      }
      await unmap(window);
      await sleep(UNMAPPED_SETTLE_MS);
      states.minimised = await idleWindow(app, marker, seconds);
      return states;
    });
  } finally {
    rmSync(profile.root, { recursive: true, force: true });
  }
}

async function idleMain(ctx, list, options, host) {
  const results = {};
  const failures = [];
  for (const s of list) {
    try {
      const figures = await measureIdle(ctx, s, options.idleS);
      results[s.name] = figures.extra;
      for (const state of IDLE_STATES) {
        const d = figures.extra[state];
        if (d) console.error(`idle ${s.name} ${state}: ${d.cpuMs} ms CPU in ${d.seconds.toFixed(1)} s, ${d.wakeups} wake-ups`);
      }
    } catch (error) {
      failures.push(`${s.name}: ${error.message}`);
      console.error(`idle ${s.name}: FAILED: ${error.message}`);
    }
    await sleep(SETTLE_MS);
  }
  const loadEnd = os.loadavg();
  const header = [
    `Idle cost: the dashboard loaded, ${IDLE_SETTLE_MS / 1000} s to settle, then ${options.idleS} s shown and ` +
      `${options.idleS} s unmapped (minimised), one launch of each program`,
    `machine: ${host.cpu}, ${host.nproc} CPUs, ${host.memory} RAM, Linux ${host.kernel}, ${DISPLAY_NAME}, software GL`,
    `load average (1/5/15 min): ${host.loadStart.map((l) => l.toFixed(2)).join(' ')} at start, ` +
      `${loadEnd.map((l) => l.toFixed(2)).join(' ')} at end`,
    `taverix: ${describeBuild(options.taverixBin)}`,
    `WebKitGTK ${host.webkit}${list.some((s) => s.name === 'chromium') ? `; ${await chromiumVersion()}` : ''}`,
  ];
  const notes = failures.map((f) => `FAILED ${f.split('\n')[0]}`);
  for (const [name, states] of Object.entries(results)) {
    if (states.unmappedError) notes.push(`${name}: not measured unmapped: ${states.unmappedError}`);
  }
  console.log(formatIdle({ header, order: list.map((s) => s.name), results, notes }));
  if (options.json) {
    writeFileSync(options.json, `${JSON.stringify({
      options: { idleS: options.idleS, only: options.only, settleMs: IDLE_SETTLE_MS },
      machine: { ...host, loadEnd },
      idle: results,
      targets: judgeIdle(results),
      failures,
    }, null, 2)}\n`);
  }
  return failures.length === 0 ? 0 : 1;
}

// The wall clock less performance.now(), read on the tick of Date.now()
// so that the offset is good to well under its 1 ms steps; with it the
// page's times (ms since the epoch) go on node's clock.
function wallOffset() {
  const first = Date.now();
  let now;
  while ((now = Date.now()) === first) { /* the next millisecond */ }
  return now - performance.now();
}

// CLOCK_MONOTONIC (perf's timestamps, ms) less performance.now().
const monoOffset = () => Number(process.hrtime.bigint()) / 1e6 - performance.now();

// One cold launch of `subject` recorded with perf: its timeline (see
// timeline.mjs) as { rows, processes, startupMs }.
async function recordTimeline(ctx, subject) {
  const profile = await freshProfile(ctx, subject);
  const recorder = await startRecorder(ctx.dir, ctx.probes);
  let stopped = false;
  try {
    const wall = wallOffset();
    const mono = monoOffset();
    const figures = await measureOnce(ctx, subject, profile, async (app, marker, launched) => ({
      ...launched,
      rootPid: app.pid,
      cmdlines: await commandLines(processTree(app.pid, marker)),
      requests: ctx.web.requests.map((r) => ({ method: r.method, path: r.path, at: r.at, sentAt: r.sentAt, status: r.status })),
      connects: ctx.web.connects.map((c) => ({ target: c.target, at: c.at })),
    }));
    const text = await recorder.stop();
    stopped = true;
    const { start, atLoad, arrivalAt, page, rootPid, cmdlines, requests, connects } = figures.extra;
    const spawnMono = start + mono;
    const events = parsePerfScript(text);
    const processes = processesOf(events, rootPid, spawnMono - 1000);
    if (processes.length === 0) throw new Error(`perf saw no process of ${subject.name} (pid ${rootPid})`);
    const after = (t) => (Number.isFinite(t) ? t - start : undefined);
    const pageAt = (offset) => (Number.isFinite(page.timeOrigin) && Number.isFinite(offset)
      ? page.timeOrigin + offset - wall - start : undefined);
    const marks = [{ at: 0, what: 'spawn (node starts the launcher)', who: 'bench' }];
    for (const c of connects) marks.push({ at: after(c.at), what: `CONNECT ${c.target} reaches the proxy`, who: 'server' });
    const documentPath = new URL(DASHBOARD_URL).pathname;
    for (const r of requests) {
      const loadPost = r.path === LOADED_PATH;
      const what = loadPost ? 'the load handler\'s POST' : `${r.method} ${r.path}`;
      const document = r.path === documentPath;
      marks.push({ at: after(r.at), what: `${what} arrives`, who: 'server',
                   key: loadPost ? 'loadPost' : document ? 'documentArrives' : undefined });
      if (!loadPost) {
        marks.push({ at: after(r.sentAt), what: `${r.path} answered (${r.status})`, who: 'server',
                     key: document ? 'documentAnswered' : undefined });
      }
    }
    const pageMarks = [['navigation start (timeOrigin)', 0, 'navigation'], ['requestStart', page.requestStart],
                       ['responseStart', page.responseStart, 'responseStart'], ['responseEnd', page.responseEnd],
                       ['DOMContentLoaded', page.domContentLoaded, 'domContentLoaded'],
                       ['load event', page.loadEventStart, 'load']];
    for (const [what, offset, key] of pageMarks) marks.push({ at: pageAt(offset ?? undefined), what, who: 'page', key });
    const launch = {
      spawnMono,
      processes,
      cmdlines,
      cpuMs: new Map(atLoad.byProcess.map((p) => [p.pid, p.cpuMs])),
      targets: { bus: busSocket(process.env.DBUS_SESSION_BUS_ADDRESS), proxyPort: ctx.web.proxyPort,
                 httpsPort: ctx.web.httpsPort },
      marks,
      loadAt: after(arrivalAt),
    };
    return { launch, startupMs: figures.startupMs };
  } finally {
    if (!stopped) await recorder.abort();
    rmSync(profile.root, { recursive: true, force: true });
  }
}

async function timelineMain(ctx, list, options, host) {
  const failures = [];
  const results = Object.fromEntries(list.map((s) => [s.name, []]));
  for (let round = 0; round < options.warmup; round++) {
    for (const s of list) {
      const profile = await freshProfile(ctx, s);
      try {
        const figures = await measureOnce(ctx, s, profile);
        console.error(`warm-up ${round + 1} ${s.name}: ${Math.round(figures.startupMs)} ms`);
      } catch (error) {
        failures.push(`warm-up ${s.name}: ${error.message}`);
      } finally {
        rmSync(profile.root, { recursive: true, force: true });
      }
      await sleep(SETTLE_MS);
    }
  }
  const loadStart = os.loadavg();
  for (let round = 0; round < options.runs; round++) {
    for (const s of list) {
      try {
        const { launch, startupMs } = await recordTimeline(ctx, s);
        results[s.name].push(launch);
        console.error(`timeline ${round + 1}/${options.runs} ${s.name}: ${Math.round(startupMs)} ms`);
        console.log(`${formatTimeline(`${s.name} (run ${round + 1})`, launch)}\n`);
      } catch (error) {
        failures.push(`timeline ${s.name}: ${error.message}`);
        console.error(`timeline ${s.name}: FAILED: ${error.message}`);
      }
      await sleep(SETTLE_MS);
    }
  }
  const loadEnd = os.loadavg();
  const order = list.map((s) => s.name).filter((name) => results[name].length > 0);
  if (order.length > 0) console.log(`${formatMilestones(order, results)}\n`);
  console.log([
    `machine: ${host.cpu}, ${host.nproc} CPUs (this run on ${os.availableParallelism()}), Linux ${host.kernel}, ${DISPLAY_NAME}`,
    `load average (1/5/15 min): ${loadStart.map((l) => l.toFixed(2)).join(' ')} at the first recorded launch, ` +
      `${loadEnd.map((l) => l.toFixed(2)).join(' ')} at the end`,
    `taverix: ${describeBuild(options.taverixBin)}`,
    `WebKitGTK ${host.webkit}${list.some((s) => s.name === 'chromium') ? `; ${await chromiumVersion()}` : ''}`,
    ...failures.map((f) => `FAILED ${f.split('\n')[0]}`),
  ].join('\n'));
  if (options.json) {
    const plain = (launch) => ({ rows: timelineRows(launch), processes: processSummary(launch) });
    writeFileSync(options.json, `${JSON.stringify({
      options: { runs: options.runs, warmup: options.warmup, only: options.only, floorSandbox: options.floorSandbox },
      machine: { ...host, loadStart, loadEnd },
      timelines: Object.fromEntries(Object.entries(results).map(([name, launches]) => [name, launches.map(plain)])),
      failures,
    }, null, 2)}\n`);
  }
  return failures.length === 0 ? 0 : 1;
}

export async function main(argv) {
  const options = parseOptions(argv);
  if (options.help) {
    console.log(USAGE);
    return 0;
  }
  const list = subjects(options);
  const launches = options.idleS !== undefined ? list.length
    : list.length * (options.runs + options.warmup) * (options.warm ? 2 : 1);
  const idleBudget = options.idleS !== undefined ? list.length * (2 * options.idleS + 60)
    : options.timeline ? list.length * options.runs * 60 : 0; // perf's start and its script
  if (options.check) {
    // For bench/run: what to install and how long the whole run may take.
    console.log(`chromium=${list.some((s) => s.name === 'chromium') ? 1 : 0}`);
    console.log(`deadline=${120 + launches * (options.timeoutS + 25) + idleBudget}`);
    return 0;
  }
  if (!(process.env.DISPLAY || process.env.WAYLAND_DISPLAY) || !process.env.DBUS_SESSION_BUS_ADDRESS) {
    throw new UsageError('no display or session bus: start the benchmark with bench/run');
  }
  for (const s of list) if (s.name === 'chromium') executable(s.program, 'chromium', 'apt-get install chromium');
  if (options.timeline && process.getuid?.() !== 0) throw new UsageError('--timeline records with perf: run it as root');

  const dir = mkdtempSync(join(os.tmpdir(), 'taverix-bench-'));
  const removeDir = () => rmSync(dir, { recursive: true, force: true });
  process.on('exit', removeDir); // also when a signal ends the run
  const ctx = { dir, launches: 0, timeoutS: options.timeoutS };
  let web;
  try {
    mkdirSync(join(dir, 'certs'));
    ctx.certs = await makeCertificates(join(dir, 'certs'));
    web = ctx.web = await TestWeb.start(ctx.certs);
    const host = await machine();
    // A program that strip cannot read (a wrapper script, say) is measured
    // all the same, without a size.
    const sizes = {};
    const sizeErrors = [];
    for (const s of list) {
      if (s.name in sizes) continue;
      sizes[s.name] = await binarySize(s, dir).catch((error) => {
        sizeErrors.push(`no binary size for ${s.name}: ${error.message.split('\n')[0]}`);
        return undefined;
      });
    }

    if (options.idleS !== undefined) return await idleMain(ctx, list, options, host);
    ctx.probes = options.probes;
    if (options.timeline) return await timelineMain(ctx, list, options, host);

    const names = list.map((s) => s.name);
    if (options.warm) names.push(...list.map((s) => `${s.name} warm`));
    const runs = Object.fromEntries(names.map((name) => [name, []]));
    const failures = [];
    const total = options.warmup + options.runs;
    const log = (label, name, figures) => {
      const t = figures.traffic;
      console.error(`${label} ${name}: ${Math.round(figures.startupMs)} ms, ` +
                    `${(figures.pssLoadKiB / 1024).toFixed(1)} MiB, ${figures.processes} processes, ` +
                    `dashboard files: ${t.full} sent, ${t.revalidated} revalidated, ${t.cached} from cache`);
    };
    for (let round = 0; round < total; round++) {
      const warmup = round < options.warmup;
      for (const s of list) {
        const label = warmup ? `warm-up ${round + 1}` : `run ${round - options.warmup + 1}/${options.runs}`;
        let name = s.name;
        let profile;
        try {
          profile = await freshProfile(ctx, s);
          const figures = { ...(await measureOnce(ctx, s, profile)), round };
          if (!warmup) runs[name].push(figures);
          log(label, name, figures);
          if (options.warm) {
            // The same profile again: its HTTP cache, cookies and the
            // engine's other files as the first launch left them.
            name = `${s.name} warm`;
            await sleep(SETTLE_MS);
            const again = { ...(await measureOnce(ctx, s, profile)), round };
            if (!warmup) runs[name].push(again);
            log(label, name, again);
          }
        } catch (error) {
          failures.push(`${label} ${name}: ${error.message}`);
          console.error(`${label} ${name}: FAILED: ${error.message}`);
        } finally {
          if (profile) rmSync(profile.root, { recursive: true, force: true });
        }
        await sleep(SETTLE_MS);
      }
    }

    const summaries = {};
    for (const name of names) {
      if (runs[name].length > 0) summaries[name] = summarise(runs[name], sizes[name.replace(/ warm$/, '')]);
    }
    const loadEnd = os.loadavg();
    const header = [
      `Start-up and memory, ${options.runs} measured run(s) of each program after ${options.warmup} warm-up(s), medians` +
        (options.warm ? '; "warm": a second launch on the profile the first one left' : ''),
      `machine: ${host.cpu}, ${host.nproc} CPUs, ${host.memory} RAM, Linux ${host.kernel}, ${DISPLAY_NAME}, software GL`,
      `load average (1/5/15 min): ${host.loadStart.map((l) => l.toFixed(2)).join(' ')} at start, ` +
        `${loadEnd.map((l) => l.toFixed(2)).join(' ')} at end`,
      `taverix: ${describeBuild(options.taverixBin)}`,
      `WebKitGTK ${host.webkit}${list.some((s) => s.name === 'chromium') ? `; ${await chromiumVersion()}` : ''}`,
      `floor: web processes ${options.floorSandbox ? 'confined (--sandbox)' : 'unconfined (--floor-unconfined)'}`,
    ];
    const pairs = [['taverix', 'floor'], ['taverix', 'chromium']];
    if (options.noAccel) {
      pairs.push(['floor no-accel', 'floor'], ['taverix no-accel', 'floor no-accel'],
                 ['taverix no-accel', 'floor'], ['taverix no-accel', 'chromium']);
    }
    if (options.warm) pairs.push(['taverix warm', 'floor warm'], ['taverix warm', 'chromium warm']);
    const verdicts = [{ title: 'Targets (the app as built):', results: judge(summaries) }];
    if (options.warm && summaries['taverix warm']) {
      const warmSummaries = Object.fromEntries(
        list.map((s) => [s.name, summaries[`${s.name} warm`]]).filter(([, summary]) => summary));
      verdicts.push({
        title: 'Targets, warm start (second launch on the same profile):',
        results: judge(warmSummaries).filter((result) => result.baseline),
      });
    }
    if (options.noAccel && summaries['taverix no-accel']) {
      verdicts.push({
        title: 'Targets if the app set the policy "never" (against the floor with the engine\'s defaults):',
        results: judge({ ...summaries, taverix: summaries['taverix no-accel'] }),
      });
    }
    const notes = [...sizeErrors];
    const processes = runs.taverix?.at(-1)?.processNames;
    if (processes) notes.push(`taverix processes: ${processes.join(', ')}`);
    for (const name of names) {
      const parts = summaries[name]?.byRoleLaterKiB;
      if (parts) {
        notes.push(`${name}, PSS 2 s after load by process: UI ${(parts.ui / 1024).toFixed(1)} MiB, ` +
                   `web ${(parts.web / 1024).toFixed(1)} MiB, network ${(parts.network / 1024).toFixed(1)} MiB, ` +
                   `sandbox ${(parts.sandbox / 1024).toFixed(1)} MiB`);
      }
    }
    for (const [top, bottom] of pairs) {
      const interval = runs[top] && runs[bottom] ? pairedInterval(runs[top], runs[bottom], 'startupMs') : undefined;
      if (interval) {
        notes.push(`start-up ${top} / ${bottom}: ${interval.ratio.toFixed(2)}x, 90% interval ` +
                   `${interval.low.toFixed(2)}x to ${interval.high.toFixed(2)}x (${interval.rounds} paired rounds, resampled)`);
      }
    }
    for (const name of names) {
      const cpu = summaries[name]?.cpuLoadByRoleMs;
      if (cpu) {
        notes.push(`${name}, CPU time to the load event by process: UI ${Math.round(cpu.ui)} ms, ` +
                   `web ${Math.round(cpu.web)} ms, network ${Math.round(cpu.network)} ms, ` +
                   `sandbox ${Math.round(cpu.sandbox)} ms`);
      }
    }
    for (const name of names) {
      const s = summaries[name];
      if (Number.isFinite(s?.pageLoadMs)) {
        const at = (v) => (Number.isFinite(v) ? `${Math.round(v)} ms` : '-');
        notes.push(`${name}, the page's clock from navigation: last byte of the document ${at(s.responseEndMs)}, ` +
                   `DOMContentLoaded ${at(s.domContentLoadedMs)}, load ${at(s.pageLoadMs)}`);
      }
    }
    const strays = [...new Set(Object.values(runs).flat().flatMap((r) => r.strayConnects))];
    if (strays.length > 0) notes.push(`CONNECTs to hosts other than the dashboard's: ${strays.join(', ')}`);
    if (failures.length > 0) notes.push(`${failures.length} launch(es) failed:`, ...failures.map((f) => `  ${f.split('\n')[0]}`));

    for (const name of names) {
      const ways = [...new Set(runs[name].map(({ traffic: t }) =>
        `${t.full} sent, ${t.revalidated} revalidated (304), ${t.cached} from cache`))];
      if (name.endsWith(' warm') && ways.length > 0) notes.push(`${name}: the dashboard's ${DASHBOARD_PATHS.length} files: ${ways.join('; ')}`);
    }
    console.log(formatReport({ header, order: names, summaries, pairs, verdicts, notes }));

    if (options.json) {
      const rounded = Object.fromEntries(Object.entries(runs).map(([name, list_]) => [
        name, list_.map((r) => ({ ...r, startupMs: round1(r.startupMs), navigationMs: round1(r.navigationMs) })),
      ]));
      writeFileSync(options.json, `${JSON.stringify({
        options: { runs: options.runs, warmup: options.warmup, only: options.only, noAccel: options.noAccel,
                   warm: options.warm, floorSandbox: options.floorSandbox },
        machine: { ...host, loadEnd },
        summaries,
        runs: rounded,
        targets: verdicts,
        failures,
      }, null, 2)}\n`);
    }
    return failures.length === 0 ? 0 : 1;
  } finally {
    await web?.close();
    removeDir();
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  // Ending through process.exit runs the launcher's exit hook, which kills
  // every program still running.
  process.on('SIGTERM', () => process.exit(143));
  process.on('SIGINT', () => process.exit(130));
  main(process.argv.slice(2)).then(
    (status) => {
      process.exitCode = status;
    },
    (error) => {
      if (error instanceof UsageError) {
        console.error(`bench/run: ${error.message}\n${USAGE}`);
        process.exitCode = 2;
      } else {
        console.error(`bench/run: ${error.stack ?? error}`);
        process.exitCode = 1;
      }
    });
}
