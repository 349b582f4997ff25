// Starting a program under test: in a private mount namespace where the test
// CA bundle is bind-mounted over the system bundle (TLS is checked in the web
// engine's network process, which reads that file), through the test proxy,
// with fresh XDG folders, in a process group of its own.
import { spawn } from 'node:child_process';
import { accessSync, chmodSync, constants, mkdirSync, mkdtempSync } from 'node:fs';
import { join } from 'node:path';

import { SYSTEM_BUNDLE } from './certs.mjs';

// Fresh per-run folders. Pass the same profile to two launches to see what
// the first one kept.
export function makeProfile(parentDir, name = 'profile') {
  const root = mkdtempSync(join(parentDir, `${name}-`));
  const dirs = {
    root,
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const [key, dir] of Object.entries(dirs)) if (key !== 'root') mkdirSync(dir, { recursive: true });
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return dirs;
}

const LAUNCHER =
  'mount --bind "$TAVERIX_E2E_BUNDLE" "$TAVERIX_E2E_SYSTEM_BUNDLE" && exec "$0" "$@"';

export class RunningApp {
  stdout = '';
  stderr = '';
  #child;
  #exit;

  constructor(child) {
    this.#child = child;
    this.pid = child.pid;
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (text) => { this.stdout += text; });
    child.stderr.on('data', (text) => { this.stderr += text; });
    // Resolves once the process has ended and its output is read to the end:
    // { code, signal }.
    this.exited = new Promise((resolve) => {
      child.on('close', (code, signal) => {
        this.#exit = { code, signal };
        resolve(this.#exit);
      });
      child.on('error', (error) => {
        this.stderr += `\n[launch failed: ${error.message}]`;
      });
    });
  }

  get running() {
    return this.#exit === undefined;
  }

  // { code, signal } once the process has ended; rejects after timeoutMs.
  async waitExit(timeoutMs = 15000) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error(`process ${this.pid} still running after ${timeoutMs} ms\n${this.output()}`)),
        timeoutMs);
    });
    try {
      return await Promise.race([this.exited, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }

  // Sends a signal to the program itself (not its group).
  signal(name) {
    process.kill(this.pid, name);
  }

  // Asks the program to quit as the system does (SIGTERM), so that it ends
  // through exit() and what runs there runs (the sanitizers' leak check);
  // ends the whole group if it is still there after `graceMs`.
  async stop(graceMs = 30000) {
    if (!this.running) return this.#exit;
    try {
      this.signal('SIGTERM');
      await this.waitExit(graceMs);
    } catch {
      // gone already, or it did not quit in time
    }
    return this.kill();
  }

  // Ends the whole process group (the program and the web engine's helper
  // processes) and waits for the program to be gone.
  async kill() {
    if (!this.running) return this.#exit;
    killGroup(this.pid);
    return this.exited;
  }

  output() {
    return `--- stdout of ${this.pid} ---\n${this.stdout}\n--- stderr ---\n${this.stderr}`;
  }
}

function killGroup(pid) {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

// launch(program, args, { bundlePath, proxyUrl, profile, env }): starts it.
export function launch(program, args, { bundlePath, proxyUrl, profile, env = {} }) {
  if (!program) throw new Error('no program to launch (is its path set in the environment?)');
  try {
    accessSync(program, constants.X_OK);
  } catch {
    throw new Error(`cannot run ${program}: not built?`);
  }
  const environment = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    WAYLAND_DISPLAY: process.env.WAYLAND_DISPLAY,
    GDK_BACKEND: process.env.GDK_BACKEND,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    NO_AT_BRIDGE: '1',
    LANG: 'C.UTF-8',
    ...(process.env.TMPDIR ? { TMPDIR: process.env.TMPDIR } : {}),
    https_proxy: proxyUrl,
    http_proxy: proxyUrl,
    HTTPS_PROXY: proxyUrl,
    HTTP_PROXY: proxyUrl,
    no_proxy: '',
    NO_PROXY: '',
    TAVERIX_E2E_BUNDLE: bundlePath,
    TAVERIX_E2E_SYSTEM_BUNDLE: SYSTEM_BUNDLE,
    ...(process.env.TAVERIX_E2E_RUN ? { TAVERIX_E2E_RUN: process.env.TAVERIX_E2E_RUN } : {}),
    ...sanitizerOptions(),
    HOME: profile.HOME,
    XDG_DATA_HOME: profile.XDG_DATA_HOME,
    XDG_CACHE_HOME: profile.XDG_CACHE_HOME,
    XDG_CONFIG_HOME: profile.XDG_CONFIG_HOME,
    XDG_RUNTIME_DIR: profile.XDG_RUNTIME_DIR,
    ...env,
  };
  for (const key of Object.keys(environment)) if (environment[key] === undefined) delete environment[key];
  const child = spawn('unshare', ['-m', 'sh', '-c', LAUNCHER, program, ...args], {
    env: environment,
    cwd: profile.HOME,
    detached: true, // its own process group, so the harness can end all of it
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const app = new RunningApp(child);
  liveGroups.add(app);
  // Once the program has ended its engine helpers end by themselves (their
  // channel to it closes); run-e2e.sh ends any straggler of this run.
  app.exited.then(() => liveGroups.delete(app));
  return app;
}

// Anything still running when node exits is killed, pass or fail.
const liveGroups = new Set();
process.on('exit', () => {
  for (const app of liveGroups) killGroup(app.pid);
});

export async function killAll() {
  await Promise.all([...liveGroups].map((app) => app.kill()));
}

// Ends every program still running with stop(): SIGTERM first.
export async function stopAll(graceMs) {
  await Promise.all([...liveGroups].map((app) => app.stop(graceMs)));
}

// The sanitizers' settings of a sanitized build (set by ctest and run-e2e.sh)
// reach the program through its otherwise fresh environment.
function sanitizerOptions() {
  const names = ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'TSAN_OPTIONS'];
  return Object.fromEntries(names.filter((name) => process.env[name]).map((name) => [name, process.env[name]]));
}
