// The web processes' sandbox, read from outside: each web process of the app
// has a mount namespace of its own, sees nothing of the user's home folder,
// runs under a seccomp filter with no new privileges, and the dashboard's
// bridge works in it, with a session bus or without one; a file chosen in the file chooser still reaches the
// page and the server (the user's file, which the web process cannot see
// itself). Where bubblewrap is refused, the dashboard comes up all the same,
// unconfined, and one line on stderr says so and why.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { noBus, ownOutput } from './lib/busless.mjs';
import { x11Only } from './lib/display.mjs';
import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';
import { descendants, webProcesses } from './lib/processes.mjs';
import { sanitized } from './lib/sanitizers.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const DASHBOARD = bridgePage({
  report: 'dash',
  probe: `return { version: await settle(__TAVERIX__.core.invoke('plugin:app|version', {})) };`,
});

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => text.match(new RegExp(`^${name}:\\s*(\\S+)`, 'm'))?.[1];
  return { seccomp: field('Seccomp'), noNewPrivs: field('NoNewPrivs') };
}

const mountNamespace = (pid) => readlinkSync(`/proc/${pid}/ns/mnt`);

// The web processes once the page has reported (the engine may start one
// more for a new document meanwhile: read them as they are now).
function webProcessesOf(app) {
  const pids = webProcesses(app.pid);
  assert.ok(pids.length > 0, `no web process under ${app.pid}`);
  return pids;
}

// The engine's bus proxy runs under bwrap too, as a child of the app.
const busProxies = (app) => descendants(app.pid).filter((p) => p.comm === 'xdg-dbus-proxy');

// On the test's bus, and with an address that names no bus: the app stays
// confined there, and the engine starts no proxy to the missing bus (whose
// warnings would reach stderr).
const BUSES = [
  { name: 'on the session bus', bus: true, env: () => ({}) },
  { name: 'without a session bus', bus: false, env: () => noBus(h.dir) },
];

for (const { name, bus, env } of BUSES) {
  test(`${name}, every web process is confined: its own mounts, no home folder, seccomp, no new privileges`, async () => {
    const profile = h.profile();
    writeFileSync(join(profile.HOME, 'secret.txt'), 'the user\'s own file\n');
    const { app, seen } = await h.openDashboard(DASHBOARD, { report: 'dash', profile, env: env() });
    assert.equal(seen.version.ok, true, JSON.stringify(seen.version));
    assert.equal(busProxies(app).length, bus ? 1 : 0, 'the engine\'s bus proxies');

    for (const pid of webProcessesOf(app)) {
      assert.notEqual(mountNamespace(pid), mountNamespace(app.pid), `web process ${pid} shares the app's mounts`);
      // Read through the process's own root: the system's folders are there,
      // the home folder is not.
      assert.ok(existsSync(`/proc/${pid}/root/usr/lib`), `web process ${pid}: /usr/lib not seen`);
      assert.equal(existsSync(`/proc/${pid}/root${profile.HOME}`), false, `web process ${pid} sees ${profile.HOME}`);
      assert.equal(existsSync(`/proc/${pid}/root${profile.HOME}/secret.txt`), false);
      assert.deepEqual(status(pid), { seccomp: '2', noNewPrivs: '1' }, `web process ${pid}`);
    }
    assert.equal(ownOutput(app, { bus }), '', app.output());
  });
}

// Keys for xdotool, one per character of a path.
const KEY_NAMES = { '/': 'slash', '.': 'period', '-': 'minus', '_': 'underscore' };
const keysOf = (text) => [...text].map((c) => KEY_NAMES[c] ?? c);

test('a file chosen in the file chooser reaches the page and the server', x11Only('a click opens the file chooser, and the headless compositor has no pointer'), async () => {
  const profile = h.profile();
  const chosen = join(profile.HOME, 'report.json');
  writeFileSync(chosen, JSON.stringify({ from: 'the home folder', n: 42 }));
  const { app, win } = await h.openDashboard(
    probePage({
      report: 'ready',
      probe: 'return true;',
      head: `<style>
               body { margin: 0; }
               input, input::-webkit-file-upload-button { display: block; width: 100vw; height: 100vh; }
             </style>`,
      body: `<input type="file">
             <script>
               const input = document.querySelector('input');
               input.addEventListener('change', async () => {
                 const file = input.files[0];
                 // The page reads it, then uploads it as it is.
                 await report('read', { name: file.name, size: file.size, text: await file.text() });
                 await fetch('/__report/uploaded', { method: 'POST', body: file });
               });
             </script>`,
    }),
    // GTK's chooser keeps its own settings (dconf, which the test bus has
    // not): in memory for this run.
    // In a sanitized build the leak check is off for this launch alone: GTK's
    // file chooser leaves a 16 KiB block of its own at exit (allocated
    // through g_malloc, in no code of the app's; its stack cannot be walked
    // any further), which LeakSanitizer reports. The other checks stay on.
    { report: 'ready', profile, env: {
      GSETTINGS_BACKEND: 'memory',
      ...(sanitized ? { ASAN_OPTIONS: `${process.env.ASAN_OPTIONS}:detect_leaks=0` } : {}),
    } });
  // A click on the input, which fills the page, opens the chooser.
  const { x, y, width, height } = await h.x.geometry(win);
  await h.x.click(x + width / 2, y + height / 2);
  // The engine's chooser: "Select File" (GTK's own dialog without a portal).
  const dialog = await h.x.waitForWindow({ pid: app.pid, name: '^Select File$' });
  await sleep(500);
  // Ctrl+L opens the chooser's location field (a "/" typed into the list
  // opens it too, but GTK hands that key on to a field not realized yet,
  // which can lose the keys after it and complains on stderr); the path is
  // typed once the field is there. A Return while the field's completion
  // list is up takes the completion, not the path: while the page has read
  // nothing and the chooser is still up, Return again. Each Return is let go
  // after a while, once the chooser it closes has gone.
  await h.x.key(dialog, 'ctrl+l');
  await sleep(500);
  await h.x.key(dialog, 'ctrl+a', ...keysOf(chosen));
  let read;
  for (let attempt = 1; !read; attempt++) {
    await h.x.pressAndHold(dialog, 'Return', 300);
    read = await h.web.waitForReport('read', 3000).catch(async (error) => {
      if (attempt === 3 || !(await h.x.visibleWindows({ pid: app.pid })).includes(dialog)) throw error;
    });
  }
  assert.deepEqual(read, {
    name: 'report.json',
    size: readFileSync(chosen).length,
    text: readFileSync(chosen, 'utf8'),
  });
  assert.deepEqual(await h.web.waitForReport('uploaded'), { from: 'the home folder', n: 42 });
  for (const pid of webProcessesOf(app))
    assert.equal(existsSync(`/proc/${pid}/root${chosen}`), false, 'the web process sees the file itself');
  // GTK's chooser now and then complains of a key event that reached one of
  // its own fields before that field was realized (the keys come quicker
  // than a hand types them): that line is the toolkit's, not the app's.
  const chooserNoise = /^\(com\.taverix\.desktop:\d+\): Gtk-CRITICAL \*\*: [\d:.]+: gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT \(widget, event\)' failed$/;
  const stderr = app.stderr.split('\n').filter((line) => line !== '' && !chooserNoise.test(line));
  assert.deepEqual(stderr, [], app.output());
});

test('where bubblewrap is refused the dashboard comes up unconfined, and stderr says why once', async () => {
  // A bwrap that fails as Ubuntu's restriction of user namespaces makes it
  // fail, bound over the real one in the app's own mount namespace.
  const fake = join(h.dir, 'refused-bwrap');
  writeFileSync(fake, '#!/bin/sh\necho "bwrap: setting up uid map: Permission denied" >&2\nexit 1\n');
  chmodSync(fake, 0o755);
  h.web.route(DASHBOARD_URL, DASHBOARD);
  const app = h.launch('/bin/sh', {
    args: ['-c', 'mount --bind "$FAKE_BWRAP" /usr/bin/bwrap && exec "$TAVERIX_BIN"'],
    env: { FAKE_BWRAP: fake, TAVERIX_BIN: process.env.TAVERIX_BIN },
  });
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the app ended (${signal ?? `status ${code}`})\n${app.output()}`);
  });
  const seen = await Promise.race([h.web.waitForReport('dash', 30000), ended]);
  assert.equal(seen.version.ok, true, JSON.stringify(seen.version));
  await h.x.waitForWindow({ pid: app.pid });

  assert.equal(app.stderr,
    'taverix: the web process sandbox is off: bubblewrap cannot set up its namespaces here: ' +
    'bwrap: setting up uid map: Permission denied\n');
  for (const pid of webProcessesOf(app)) {
    assert.equal(mountNamespace(pid), mountNamespace(app.pid), 'unconfined: the app\'s own mounts');
    assert.equal(status(pid).seccomp, '0');
  }
  assert.ok(app.running);
});
