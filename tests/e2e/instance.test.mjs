// One running copy of the app. On the session bus a second launch hands over
// to the running one, which comes forward with the launch's startup id, and
// ends with status 0 having opened nothing. Launches that cannot meet on a
// bus (none, one that refuses the app its name, two buses on one home) are
// kept apart by the locks on the website-data folders: a second process on a
// profile in use ends with status 0 and no window.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { busCall } from './lib/dbus.mjs';
import { noBus as noBusIn, ownOutput } from './lib/busless.mjs';
import { x11Only } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { probePage } from './lib/pages.mjs';
import { eventually } from './lib/tools.mjs';

const h = useHarness();

const APP_ID = 'com.taverix.desktop';
const APP_PATH = '/com/taverix/desktop';
const READY = probePage({ report: 'ready', probe: 'return location.href;' });

// Processes of this run (not another test's running alongside) that run the
// app's program (the web engine's helpers run others).
function appProcesses() {
  const program = realpathSync(process.env.TAVERIX_BIN);
  const marker = `TAVERIX_E2E_RUN=${process.env.TAVERIX_E2E_RUN}`;
  const pids = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (
        readlinkSync(`/proc/${pid}/exe`) === program &&
        readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(marker)
      )
        pids.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

const dashboardLoads = () => h.web.requests.filter((r) => r.path === '/dashboard').length;

// A second launch that hands over or steps aside: ends with status 0, says
// nothing, and leaves the first app the only one, with its one window and its
// page loaded once.
async function assertSteppedAside(second, first) {
  assert.deepEqual(await second.waitExit(30000), { code: 0, signal: null }, second.output());
  assert.equal(second.stdout + second.stderr, '', second.output());
  assert.ok(first.app.running, first.app.output());
  assert.deepEqual(appProcesses(), [first.app.pid], 'one app process');
  assert.deepEqual(await h.x.visibleWindows(), [first.win], 'no other window on the screen');
  assert.equal(dashboardLoads(), 1, 'the dashboard was not loaded again');
}

// Closing the first app's window still ends it normally and silently.
async function assertEndsNormally(first, { bus = true } = {}) {
  await h.x.close(first.win);
  assert.deepEqual(await first.app.waitExit(), { code: 0, signal: null }, first.app.output());
  assert.equal(ownOutput(first.app, { bus }), '', first.app.output());
}

// A session bus of the test's own beside the test's bus, with a desktop's
// settings portal on it as run-e2e.sh puts on the test's bus; `deny` names
// a bus name nobody may own on it.
async function startBus(t, { deny } = {}) {
  const dir = h.profile('bus').root;
  const config = join(dir, 'bus.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    ${deny ? `<deny own="${deny}"/>` : ''}
  </policy>
</busconfig>
`);
  const daemon = startHelper('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'],
                             { t, stderr: 'ignore' });
  const address = (await daemon.waitLine(/^/, { take: 'through' })).trim();
  const portal = startHelper(process.env.TAVERIX_FAKE_PORTAL, ['--standby'],
                             { t, name: 'fake portal', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address } });
  await portal.ready();
  return { DBUS_SESSION_BUS_ADDRESS: address };
}

// The message that ends the startup notification of launch `id` (the value
// may come quoted).
const removal = (id) => new RegExp(`^remove: ID=(${id}|"${id}")$`);

const noBus = () => noBusIn(h.dir);

test('a second launch on the bus hands over: it ends with status 0, opens nothing, and the running window comes back',
     x11Only('it reads WM_CLASS and iconifies the window by unmapping it, both X only (wayland.test.mjs hands over there)'), async () => {
  const profile = h.profile();
  const first = await h.openDashboard(READY, { report: 'ready', profile });
  // What the desktop file's StartupWMClass must name.
  assert.deepEqual((await h.x.properties(first.win)).wmClass, [APP_ID, 'Com.taverix.desktop']);

  // Iconified, the way a window manager does it.
  await h.x.unmap(first.win);
  assert.equal(await h.x.mapState(first.win), 'IsUnMapped');

  const second = h.launchApp({ profile });
  await eventually(async () => (await h.x.mapState(first.win)) === 'IsViewable',
                   'the running window was not presented');
  await assertSteppedAside(second, first);
  await assertEndsNormally(first);
});

test('a launch from the desktop: the first completes its startup notification; the id of a second one, or of a dock\'s activation, reaches the running window',
     x11Only('startup notification and _NET_STARTUP_ID are X11\'s (wayland.test.mjs has the activation tokens)'), async (t) => {
  const messages = await h.x.startupMessages();
  t.after(() => messages.stop());
  const first = await h.openDashboard(READY, { report: 'ready', env: { DESKTOP_STARTUP_ID: 'first-launch_TIME1000' } });
  await messages.waitFor(removal('first-launch_TIME1000'));

  // A second launch with `env`, or a dock calling Activate on the running app
  // with `platformData`. `id` is what the window carries as _NET_STARTUP_ID
  // afterwards; X11 ids carry the launch's time, which becomes the window's
  // user time.
  const LAUNCHES = [
    { env: { DESKTOP_STARTUP_ID: 'second-launch_TIME2000' }, id: 'second-launch_TIME2000', time: 2000 },
    { env: { XDG_ACTIVATION_TOKEN: 'wayland-token-3' }, id: 'wayland-token-3' },
    { platformData: "{'desktop-startup-id': <'dock_TIME3000'>, 'activation-token': <'dock_TIME3000'>}",
      id: 'dock_TIME3000', time: 3000 },
    { env: { DESKTOP_STARTUP_ID: 'both_TIME4000', XDG_ACTIVATION_TOKEN: 'wayland-token-4' }, id: 'both_TIME4000', time: 4000 },
  ];
  let time = await h.x.property(first.win, '_NET_WM_USER_TIME');
  for (const { env, platformData, id, time: launchTime } of LAUNCHES) {
    const what = JSON.stringify(env ?? platformData);
    const second = env ? h.launchApp({ env }) : undefined;
    if (platformData) {
      await busCall(APP_ID, APP_PATH, 'org.freedesktop.Application.Activate', platformData);
    }
    await messages.waitFor(removal(id));
    assert.equal(await h.x.property(first.win, '_NET_STARTUP_ID'), id, what);
    time = launchTime ?? time;
    assert.equal(await h.x.property(first.win, '_NET_WM_USER_TIME'), time, what);
    if (second) await assertSteppedAside(second, first);
  }
  await assertEndsNormally(first);
});

// How the second process reaches the first one's profile: never over a bus
// they share, so only the lock on the folder stands between them.
const APART = [
  { name: 'without a session bus', bus: false, buses: async () => [noBus(), noBus()] },
  { name: 'on a bus that refuses the app its name', buses: async (t) => {
    const bus = await startBus(t, { deny: APP_ID });
    return [bus, bus];
  } },
  { name: 'on two session buses', buses: async (t) => [{}, await startBus(t)] },
];

for (const { name, bus = true, buses } of APART) {
  test(`${name}, the first launch runs and a second one on its profile ends with status 0 without a window`, async (t) => {
    const [firstBus, secondBus] = await buses(t);
    const profile = h.profile();
    const first = await h.openDashboard(READY, { report: 'ready', profile, env: firstBus });
    const second = h.launchApp({ profile, env: secondBus });
    await assertSteppedAside(second, first);
    await assertEndsNormally(first, { bus });

    // Once the first is gone the profile is free again.
    h.web.reset();
    const next = await h.openDashboard(READY, { report: 'ready', profile, env: secondBus });
    await assertEndsNormally(next, { bus });
  });
}

// Profiles that share one of the two website-data folders are one profile.
const SHARED = [
  { name: 'the data folder', folder: 'XDG_DATA_HOME' },
  { name: 'the cache folder', folder: 'XDG_CACHE_HOME' },
];

for (const { name, folder } of SHARED) {
  test(`without a session bus, a second launch that shares only ${name} with the first ends with status 0 without a window`, async () => {
    const profile = h.profile();
    const first = await h.openDashboard(READY, { report: 'ready', profile, env: noBus() });
    const second = h.launchApp({ env: { ...noBus(), [folder]: profile[folder] } });
    await assertSteppedAside(second, first);
    await assertEndsNormally(first, { bus: false });
  });
}

test('without a session bus, two launches on different profiles both run', async () => {
  const first = await h.openDashboard(READY, { report: 'ready', env: noBus() });
  const second = await h.openDashboard(READY, { report: 'ready', env: noBus() });
  assert.notEqual(second.win, first.win);
  assert.ok(first.app.running && second.app.running, `${first.app.output()}\n${second.app.output()}`);
  assert.deepEqual(appProcesses().sort(), [first.app.pid, second.app.pid].sort());
  assert.deepEqual((await h.x.visibleWindows()).sort(), [first.win, second.win].sort());
  await assertEndsNormally(second, { bus: false });
  await assertEndsNormally(first, { bus: false });
});
