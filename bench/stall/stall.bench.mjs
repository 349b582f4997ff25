// The main loop's longest stall in the real app, read by the preloaded
// stall probe (stall-probe.c): at rest, while a large image decodes, and
// through a chaos run (thousands of calls in flight, the network process
// killed, then the web process killed and the page loaded again). Target:
// under 50 ms in each busy phase. Run like an end-to-end test file:
//   cmake --build build --target taverix taverix-stall-probe
//   TAVERIX_BIN=$PWD/build/app/taverix TAVERIX_STALL_PROBE_LIB=$PWD/build/bench/stall/taverix-stall-probe.so \
//     tests/e2e/run-e2e.sh bench/stall/stall.bench.mjs
// Figures are printed with PASS or MISS; nothing fails on a time. ctest
// runs it as bench.stall (label bench).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { bridgePage } from '../../tests/e2e/lib/bridge-pages.mjs';
import { useHarness } from '../../tests/e2e/lib/harness.mjs';
import { flatPng } from '../../tests/e2e/lib/png.mjs';
import { descendants, webProcesses } from '../../tests/e2e/lib/processes.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const TARGET_MS = 50;

test('the main loop\'s longest stall: at rest, a large decode, its icons, a chaos run', { timeout: 600000 }, async (t) => {
  const library = process.env.TAVERIX_STALL_PROBE_LIB;
  if (!library || !existsSync(library)) {
    t.skip('TAVERIX_STALL_PROBE_LIB is not set to the built probe');
    return;
  }
  const figuresPath = join(h.dir, 'stall.json');
  const reading = async (settleMs = 1200) => {
    await sleep(settleMs); // the probe writes once a second
    return JSON.parse(readFileSync(figuresPath, 'utf8'));
  };
  const reset = async () => {
    writeFileSync(`${figuresPath}.reset`, '');
    for (let i = 0; i < 100 && existsSync(`${figuresPath}.reset`); i++) await sleep(20);
  };

  const profile = h.profile();
  const data = join(profile.XDG_DATA_HOME, 'com.taverix.desktop');
  mkdirSync(data, { recursive: true });
  const big = join(data, 'big.png');
  writeFileSync(big, flatPng(16384, 4096, 7));

  // The dashboard runs the phases on its own clock and reports when each
  // starts and ends; the test starts the probe over at each start.
  const page = bridgePage({
    report: 'dash',
    probe: `
      if (sessionStorage.getItem('loaded')) return { reloaded: true };
      sessionStorage.setItem('loaded', '1');
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const tell = (name, body = {}) => fetch('/__report/' + name, { method: 'POST', body: JSON.stringify(body) });
      const invoke = __TAVERIX__.core.invoke;
      (async () => {
        await sleep(4500);
        await tell('decode-start');
        await sleep(500);
        const t0 = performance.now();
        let answered = 0;
        let done = false;
        const made = settle(invoke('plugin:image|from_path', { path: ${JSON.stringify(big)} }), 120000)
          .then((r) => { done = true; return r; });
        while (!done) { await settle(invoke('plugin:app|name')); answered++; }
        const image = await made;
        await tell('decode-done', { made: image, ms: Math.round(performance.now() - t0), answered });
        await sleep(2500);
        // The large image as a menu item's icon in the menubar and in a tray
        // icon's menu, and as the tray icon itself.
        await tell('icons-start');
        await sleep(500);
        const icons = {};
        if (image.ok) {
          const menu = await settle(invoke('plugin:menu|new', { items: [{ id: 'big', text: 'Big', icon: image.value }] }));
          icons.menu = menu.ok;
          if (menu.ok) icons.appMenu = (await settle(invoke('plugin:menu|set_as_app_menu', { rid: menu.value.rid }))).ok;
          const tray = await settle(invoke('plugin:tray|new',
            { id: 'big', icon: image.value, ...(menu.ok ? { menu: menu.value.rid } : {}) }));
          icons.tray = tray.ok || tray.error;
        }
        await sleep(1000);
        await tell('icons-done', icons);
        await sleep(1500);
        await tell('chaos-start');
        await sleep(500);
        const s = { sent: 0, settled: 0, rejected: 0 };
        const timer = setInterval(() => {
          for (let i = 0; i < 500 && s.sent < 4000; i++, s.sent++) {
            const call = s.sent % 3 === 0 ? invoke('plugin:image|new', { rgba: 'AAAA/w==', width: 1, height: 1 })
              : s.sent % 3 === 1 ? invoke('plugin:app|name') : invoke('plugin:event|emit', { event: 'x', payload: s.sent });
            call.then(() => { s.settled++; }, () => { s.settled++; s.rejected++; });
          }
          if (s.sent >= 4000) clearInterval(timer);
        }, 100);
        while (s.sent < 4000 || s.settled < s.sent) await sleep(100);
        await tell('chaos-calls', s);
      })();
      return { reloaded: false };`,
  });
  const { app, seen } = await h.openDashboard(page, {
    report: 'dash', profile, env: { LD_PRELOAD: library, TAVERIX_STALL_PROBE: figuresPath },
  });
  assert.equal(seen.reloaded, false);
  const figures = { load: loadavg() };

  await reset();
  figures.rest = await reading(3000);

  await h.web.waitForReport('decode-start', 60000);
  await reset();
  figures.decodeRun = await h.web.waitForReport('decode-done', 180000);
  figures.decode = await reading();

  await h.web.waitForReport('icons-start', 60000);
  await reset();
  figures.iconsRun = await h.web.waitForReport('icons-done', 60000);
  figures.icons = await reading();

  // Chaos: 4,000 calls in flight, the network process killed, then the web
  // process killed and the dashboard loaded again by the app.
  await h.web.waitForReport('chaos-start', 60000);
  await reset();
  await sleep(800);
  const network = descendants(app.pid).filter((p) => p.comm.startsWith('WebKitNetworkPr'));
  for (const p of network) process.kill(p.pid, 'SIGKILL');
  figures.chaosCalls = await h.web.waitForReport('chaos-calls', 120000);
  for (const pid of webProcesses(app.pid)) process.kill(pid, 'SIGKILL');
  // (The page's sessionStorage went with the network process: it runs as a
  // first load, which is all that is read here.)
  figures.reloadedAfterCrash = await h.web.waitForReport('dash', 60000).then(() => true, () => false);
  figures.chaos = await reading();
  assert.ok(app.running, app.output());

  // The verdict is on the main thread's own time: on a loaded machine the
  // wall-clock gaps include time the thread was not run at all.
  const verdict = (f) => (f.longest_busy_ms < TARGET_MS ? 'PASS' : 'MISS');
  const line = (f) => `longest ${f.longest_ms} ms (of it the main thread's own time at most ${f.longest_busy_ms} ms) over ${f.ticks} ticks; over 16 ms ${f.over_16ms}, over 50 ms ${f.over_50ms}, busy over 50 ms ${f.busy_over_50ms}: ${verdict(f)}`;
  t.diagnostic(`load average ${figures.load.map((l) => l.toFixed(2)).join(' ')}`);
  t.diagnostic(`rest: ${line(figures.rest)}`);
  t.diagnostic(`large decode (16384x4096 PNG in ${figures.decodeRun.ms} ms, made: ${figures.decodeRun.made.ok}, ${figures.decodeRun.answered} calls answered meanwhile): ${line(figures.decode)}`);
  t.diagnostic(`a 16384x4096 image as a menubar item's icon, a tray icon and its menu's item icon (${JSON.stringify(figures.iconsRun)}): ${line(figures.icons)}`);
  t.diagnostic(`chaos (${figures.chaosCalls.sent} calls, ${figures.chaosCalls.rejected} rejected; network process killed; web process killed, page loaded again: ${figures.reloadedAfterCrash}): ${line(figures.chaos)}`);
  writeFileSync(h.artifact('stall.json'), `${JSON.stringify(figures, null, 1)}\n`);
});
