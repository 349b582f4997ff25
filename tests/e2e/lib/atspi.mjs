// What a screen reader reads: the accessibility bus started on the test's
// private session bus (at-spi2-core's bus launcher, whose bus starts the
// registry itself), and the tree of a program read over AT-SPI by
// tools/atspi.py (Atspi through GObject introspection, printing JSON).
//
//   const bus = await startAccessibilityBus({ t });
//   const app = h.launchApp({ env: ACCESSIBLE_ENV });
//   const root = await accessibleTree(app.pid);        // { role, name, states, children, ... }
//   const watch = await watchAccessible({ t });        // focus and window events, as lines
//
// The programs under test run with NO_AT_BRIDGE=1 everywhere else; a test
// of the tree launches its program with ACCESSIBLE_ENV.
import { execFile, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { busCall } from './dbus.mjs';
import { startHelper } from './helper.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const ATSPI_TOOL = fileURLToPath(new URL('../tools/atspi.py', import.meta.url));
export const BUS_LAUNCHER = process.env.TAVERIX_ATSPI_LAUNCHER || '/usr/libexec/at-spi-bus-launcher';

// The environment a program needs for its toolkit to join the accessibility
// bus (the harness turns the bridge off by default).
export const ACCESSIBLE_ENV = { NO_AT_BRIDGE: undefined };

// Starts the accessibility bus for the test's session bus and waits until
// its address is given out (org.a11y.Bus). Ended with its bus and registry
// when the test `t` ends, or by stop().
export async function startAccessibilityBus({ t, timeoutMs = 15000 } = {}) {
  const launcher = spawn(BUS_LAUNCHER, ['--launch-immediately'], {
    env: process.env,
    detached: true, // a process group of its own: the bus and the registry go with it
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const gone = new Promise((resolve) => launcher.on('exit', resolve));
  const stop = async () => {
    try {
      process.kill(-launcher.pid, 'SIGKILL');
    } catch {
      // gone already
    }
    await gone;
  };
  t?.after(stop);
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const [address] = await busCall('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress');
      if (address) return { address, stop };
    } catch (error) {
      if (Date.now() > deadline) {
        await stop();
        throw new Error(`no accessibility bus within ${timeoutMs} ms: ${error.message}`);
      }
    }
    await sleep(100);
  }
}

async function atspi(...args) {
  try {
    const { stdout } = await run(ATSPI_TOOL, args, { env: process.env, maxBuffer: 64 << 20, timeout: 30000 });
    return JSON.parse(stdout);
  } catch (error) {
    error.message = `atspi.py ${args.join(' ')}: ${error.stderr || error.message}`;
    throw error;
  }
}

// The applications on the accessibility bus: [{ name, pid }].
export function accessibleApps() {
  return atspi('apps');
}

// The tree of the application of process `pid` (its web processes' trees
// hang below the web views), or null when it is not on the bus.
export function accessibleTree(pid, { depth } = {}) {
  return atspi('tree', String(pid), ...(depth === undefined ? [] : ['--depth', String(depth)]));
}

// Waits until `probe()` gives a value that `accept` takes, and returns it.
export async function eventually(probe, accept, { timeoutMs = 15000, what = 'the accessible tree' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (accept(last)) return last;
    if (Date.now() > deadline) {
      throw new Error(`${what} did not come right within ${timeoutMs} ms; last seen: ${JSON.stringify(last)}`);
    }
    await sleep(200);
  }
}

// The application of `pid` once it is on the bus with a window in its tree.
export function waitForAccessibleApp(pid, options) {
  return eventually(() => accessibleTree(pid), (root) => root?.children?.length > 0,
    { what: `the application of pid ${pid} on the accessibility bus`, ...options });
}

// Every object of `tree` (depth first) for which `match(node, ancestors)`
// is true.
export function findAll(tree, match, ancestors = []) {
  if (!tree) return [];
  const here = match(tree, ancestors) ? [tree] : [];
  const below = (tree.children ?? []).flatMap((child) => findAll(child, match, [...ancestors, tree]));
  return [...here, ...below];
}

// Focus and window events as a screen reader hears them, and those of the
// kinds in `also` ('object:selection-changed', ...): one object
// { event, detail1, role, name, description, states, pid, ... } per line of
// tools/atspi.py watch. `next(match)` resolves with the next event not yet
// taken that `match` accepts, and takes it and every event before it;
// `skip()` takes every event heard so far.
export async function watchAccessible({ t, also = [] } = {}) {
  const helper = startHelper(ATSPI_TOOL, ['watch', ...also], { t, name: 'atspi.py watch', stderr: 'keep' });
  await helper.ready();
  const events = () => helper.lines.filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
  let taken = 0;
  return {
    helper,
    events,
    skip() {
      taken = events().length;
    },
    async next(match = () => true, { waitMs = 15000 } = {}) {
      const deadline = Date.now() + waitMs;
      for (;;) {
        const all = events();
        const at = all.findIndex((event, i) => i >= taken && match(event));
        if (at >= 0) {
          taken = at + 1;
          return all[at];
        }
        if (Date.now() > deadline) {
          throw new Error(`no such accessible event within ${waitMs} ms; heard after the last taken: ${
            JSON.stringify(all.slice(taken))}${helper.stderr && `\n${helper.stderr}`}`);
        }
        await sleep(50);
      }
    },
  };
}
