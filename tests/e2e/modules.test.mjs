// The shell's event, window, webview and path modules as the dashboard sees
// them in the real app: every command answered, geometry as the X server
// (or the Wayland compositor) reports it, events between pages and from the
// window, listeners that end with their document, bad arguments and foreign
// origins refused. On Wayland the screen positions are refused and
// window:moved never comes: the compositor tells a client neither.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { onWayland } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const ok = (value) => ({ ok: true, value });
const refused = (error) => ({ ok: false, error, type: 'string' });

// Every command of the four modules, called through core.invoke with these
// arguments.
const COMMANDS = {
  window: {
    activity_name: {}, available_monitors: {}, current_monitor: {}, cursor_position: {},
    get_all_windows: {}, inner_position: {}, inner_size: {}, internal_toggle_maximize: {},
    is_always_on_top: {}, is_closable: {}, is_decorated: {}, is_enabled: {}, is_focused: {},
    is_fullscreen: {}, is_maximizable: {}, is_maximized: {}, is_minimizable: {}, is_minimized: {},
    is_resizable: {}, is_visible: {}, monitor_from_point: { x: 10, y: 10 }, outer_position: {},
    outer_size: {}, primary_monitor: {}, scale_factor: {}, scene_identifier: {}, theme: {},
    title: { label: 'main' },
  },
  webview: {
    get_all_webviews: {}, internal_toggle_devtools: {}, webview_position: {},
    webview_size: { label: 'main' },
  },
  path: {
    basename: { path: '/x/y.txt', ext: '.txt' }, dirname: { path: '/a/b/c' },
    extname: { path: 'archive.tar.gz' }, is_absolute: { path: 'rel/a' },
    join: { paths: ['a', 'b', '../c'] }, normalize: { path: '/a//b/../c/' },
    resolve: { paths: ['x', '../y'] }, resolve_directory: { directory: 'appData', path: 'db/x.sqlite' },
  },
  event: {
    listen: { event: 'probe', handler: 1 }, unlisten: { event: 'probe', eventId: 1 },
    emit: { event: 'probe', payload: { a: 1 } }, emit_to: { target: 'main', event: 'probe' },
  },
};
const IDENTIFIERS = Object.entries(COMMANDS).flatMap(([module, commands]) =>
  Object.entries(commands).map(([name, args]) => ({ id: `plugin:${module}|${name}`, args })));

const CALL_ALL = `
  const out = {};
  for (const { id, args } of ${JSON.stringify(IDENTIFIERS)}) out[id] = await settle(__TAVERIX__.core.invoke(id, args));
  return out;`;

// Folders the profile defines for the desktop: only the download folder.
function profileWithDownloads() {
  const profile = h.profile();
  mkdirSync(profile.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(profile.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
  return profile;
}

test('every window, webview and path command answers, with the geometry the display reports', async () => {
  assert.equal(IDENTIFIERS.length, 44);
  // Where the pointer is when the page asks.
  if (!onWayland) await h.x.pointerTo(123, 456);
  const profile = profileWithDownloads();
  const { app, win, seen } = await h.openDashboard(bridgePage({
    report: 'all',
    // The window must be mapped and laid out before its geometry is read.
    probe: `
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 300)));
      const calls = await (async () => { ${CALL_ALL} })();
      const wrappers = {
        innerSize: await settle(__TAVERIX__.window.innerSize()),
        title: await settle(__TAVERIX__.window.title()),
        monitorFromPoint: await settle(__TAVERIX__.window.monitorFromPoint(5000, 5000)),
        webviewSize: await settle(__TAVERIX__.webview.webviewSize()),
        resolveDirectory: await settle(__TAVERIX__.path.resolveDirectory('download')),
        join: await settle(__TAVERIX__.path.join('/a', 'b', '..', 'c.txt')),
        basename: await settle(__TAVERIX__.path.basename('/x/y.txt')),
      };
      return { calls, wrappers, dpr: devicePixelRatio };`,
  }), { report: 'all', profile });
  const c = seen.calls;
  const value = (id) => {
    assert.equal(c[id].ok, true, `${id}: ${JSON.stringify(c[id])}`);
    return c[id].value;
  };

  // Geometry: the window as X has it (no window manager here, so the outer
  // window is the X window itself, the menubar on top of the web view), or
  // as the compositor has it (the window's own surface, without sway's
  // border).
  const geometry = await h.x.geometry(win);
  const outerSize = value('plugin:window|outer_size');
  const innerSize = value('plugin:window|inner_size');
  assert.deepEqual(outerSize, { width: geometry.width, height: geometry.height });
  assert.deepEqual(innerSize, { width: 1240, height: 840 });
  const menubar = geometry.height - innerSize.height;
  assert.ok(menubar > 0 && menubar < 100, JSON.stringify({ innerSize, geometry }));
  if (onWayland) {
    for (const name of ['inner_position', 'outer_position', 'cursor_position']) {
      assert.deepEqual(c[`plugin:window|${name}`], refused(`${name} is not available on Wayland`));
    }
  } else {
    assert.deepEqual(value('plugin:window|outer_position'), { x: geometry.x, y: geometry.y });
    assert.deepEqual(value('plugin:window|inner_position'), { x: geometry.x, y: geometry.y + menubar });
    assert.deepEqual(value('plugin:window|cursor_position'), { x: 123, y: 456 });
  }
  assert.deepEqual(value('plugin:webview|webview_position'), { x: 0, y: menubar });
  assert.deepEqual(value('plugin:webview|webview_size'), innerSize);
  assert.deepEqual(seen.wrappers.innerSize, ok(innerSize));
  assert.deepEqual(seen.wrappers.webviewSize, ok(innerSize));
  assert.equal(value('plugin:window|scale_factor'), 1);
  assert.equal(seen.dpr, 1);

  // The screen: the one 1920x1080 monitor of Xvfb or of the compositor.
  const screen = await h.x.rootSize();
  const monitors = value('plugin:window|available_monitors');
  assert.equal(monitors.length, 1, JSON.stringify(monitors));
  const [monitor] = monitors;
  assert.deepEqual(monitor.position, { x: 0, y: 0 });
  assert.deepEqual(monitor.size, screen);
  assert.deepEqual(monitor.workArea, { position: { x: 0, y: 0 }, size: screen });
  assert.equal(monitor.scaleFactor, 1);
  assert.deepEqual(value('plugin:window|current_monitor'), monitor);
  assert.deepEqual(value('plugin:window|monitor_from_point'), monitor);
  assert.deepEqual(seen.wrappers.monitorFromPoint, ok(null), 'no monitor off the screen');
  const primary = value('plugin:window|primary_monitor');
  assert.ok(primary === null || JSON.stringify(primary) === JSON.stringify(monitor), JSON.stringify(primary));

  // State, read from the live window.
  assert.equal(value('plugin:window|title'), 'Taverix');
  assert.deepEqual(seen.wrappers.title, ok('Taverix'));
  assert.deepEqual(value('plugin:window|get_all_windows'), ['main']);
  assert.deepEqual(value('plugin:webview|get_all_webviews'), [{ label: 'main', windowLabel: 'main' }]);
  for (const [name, expected] of Object.entries({
    is_maximized: false, is_minimized: false, is_fullscreen: false, is_visible: true,
    is_decorated: true, is_resizable: true, is_enabled: true, is_always_on_top: false,
    is_closable: true, is_minimizable: true, is_maximizable: true,
  })) assert.equal(value(`plugin:window|${name}`), expected, name);
  assert.equal(typeof value('plugin:window|is_focused'), 'boolean');
  assert.equal(value('plugin:window|theme'), 'light');
  assert.equal(value('plugin:window|internal_toggle_maximize'), null);
  assert.equal(value('plugin:webview|internal_toggle_devtools'), null);
  assert.deepEqual(c['plugin:window|activity_name'], refused('activity_name is not supported on this platform'));
  assert.deepEqual(c['plugin:window|scene_identifier'], refused('scene_identifier is not supported on this platform'));

  // Path text and folders.
  assert.equal(value('plugin:path|basename'), 'y');
  assert.equal(value('plugin:path|dirname'), '/a/b');
  assert.equal(value('plugin:path|extname'), '.gz');
  assert.equal(value('plugin:path|is_absolute'), false);
  assert.equal(value('plugin:path|join'), 'a/c');
  assert.equal(value('plugin:path|normalize'), '/a/c/');
  assert.equal(value('plugin:path|resolve'), `${profile.HOME}/y`);
  assert.equal(value('plugin:path|resolve_directory'), `${profile.XDG_DATA_HOME}/com.taverix.desktop/db/x.sqlite`);
  assert.deepEqual(seen.wrappers.resolveDirectory, ok(`${profile.HOME}/Fetched`));
  assert.deepEqual(seen.wrappers.join, ok('/a/c.txt'));
  assert.deepEqual(seen.wrappers.basename, ok('y.txt'));

  // Events answer too (their behaviour is tested below).
  assert.equal(typeof value('plugin:event|listen'), 'number');
  for (const name of ['unlisten', 'emit', 'emit_to']) assert.equal(value(`plugin:event|${name}`), null, name);
  assert.ok(app.running, app.output());
});

// Bad arguments and unknown targets, each refused with its text.
const BAD = [
  ['plugin:window|inner_size', { label: 'nope' }, 'window `nope` not found'],
  ['plugin:window|title', { label: 5 }, 'invalid args `label` for command `title`: expected a string, got number'],
  ['plugin:window|monitor_from_point', { x: 1 }, 'invalid args `y` for command `monitor_from_point`: missing required key'],
  ['plugin:window|monitor_from_point', { x: '1', y: 2 }, 'invalid args `x` for command `monitor_from_point`: expected a number, got string'],
  ['plugin:webview|webview_size', { label: 'nope' }, 'webview `nope` not found'],
  ['plugin:path|join', { paths: 'a/b' }, 'invalid args `paths` for command `join`: expected an array of strings, got string'],
  ['plugin:path|join', { paths: ['a', 1] }, 'invalid args `paths` for command `join`: expected an array of strings, got number at index 1'],
  ['plugin:path|basename', {}, 'invalid args `path` for command `basename`: missing required key'],
  // The profile's user-dirs.dirs names no folder: `download` falls back to
  // ~/Downloads (below); the other user folders are not available.
  ['plugin:path|resolve_directory', { directory: 'picture' }, 'directory picture is not available'],
  ['plugin:app|register_listener', { event: null, handler: 1 }, 'invalid args `event` for command `register_listener`: expected a string, got null'],
  ['plugin:app|remove_listener', { event: 'x', handler: null }, 'invalid args `handler` for command `remove_listener`: expected an integer, got null'],
  ['plugin:app|register_listener', { handler: 1 }, 'invalid args `event` for command `register_listener`: missing required key'],
  ['plugin:path|resolve_directory', { directory: 'secrets' }, 'invalid args `directory` for command `resolve_directory`: unknown directory `secrets`'],
  ['plugin:path|resolve_directory', { directory: 'appData', path: '../../.ssh/id_rsa' }, 'invalid args `path` for command `resolve_directory`: must be a relative path without `..`'],
  ['plugin:path|resolve_directory', { directory: 'appData', path: '/etc/passwd' }, 'invalid args `path` for command `resolve_directory`: must be a relative path without `..`'],
  ['plugin:event|listen', { event: 'bad name!', handler: 1 }, 'invalid args `event` for command `listen`: event names may hold only letters, digits, `-`, `/`, `:` and `_`, and at least one'],
  ['plugin:event|listen', { event: 'x', handler: 'h' }, 'invalid args `handler` for command `listen`: expected an integer, got string'],
  ['plugin:event|emit', { event: '' }, 'invalid args `event` for command `emit`: event names may hold only letters, digits, `-`, `/`, `:` and `_`, and at least one'],
  ['plugin:event|emit_to', { event: 'x' }, 'invalid args `target` for command `emit_to`: missing required key'],
  ['plugin:event|unlisten', { event: 'x', eventId: 1.5 }, 'invalid args `eventId` for command `unlisten`: expected an integer, got number'],
  ['plugin:window|no_such_command', {}, 'Command plugin:window|no_such_command not allowed by ACL'],
];

test('bad arguments and unknown labels are refused with clear texts; the app answers afterwards', async () => {
  const profile = h.profile(); // fresh: no user-dirs.dirs
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'bad',
    probe: `
      const out = [];
      for (const [id, args] of ${JSON.stringify(BAD)}) out.push(await settle(__TAVERIX__.core.invoke(id, args)));
      return {
        out,
        after: await settle(__TAVERIX__.window.title()),
        download: await settle(__TAVERIX__.path.resolveDirectory('download', 'orders.csv')),
      };`,
  }), { report: 'bad', profile });
  BAD.forEach(([id, args, error], i) => assert.deepEqual(seen.out[i], refused(error), `${id} ${JSON.stringify(args)}`));
  assert.deepEqual(seen.after, ok('Taverix'));
  assert.deepEqual(seen.download, ok(`${profile.HOME}/Downloads/orders.csv`), 'where downloads go on a fresh profile');
  assert.ok(app.running, app.output());
  assert.equal(app.stderr + app.stdout, '', app.output());
});

test('from a foreign origin every one of these commands is refused', async () => {
  const FOREIGN = 'https://foreign.example/page';
  h.web.route(FOREIGN, bridgePage({ report: 'foreign', probe: CALL_ALL }));
  const { app } = await h.openDashboard(bridgePage({ report: 'dash', probe: 'return 1;', next: FOREIGN }));
  const seen = await h.web.waitForReport('foreign');
  for (const { id } of IDENTIFIERS) assert.deepEqual(seen[id], refused(`Command ${id} not allowed by ACL`), id);
  assert.ok(app.running, app.output());
});

test('events: emit reaches every listener with its JSON, emit_to only its target, in order; unlisten ends one', async () => {
  const PAYLOAD = { text: 'héllo \u2028 "quoted" </script>', n: [1, 2.5, -3], nested: { ok: true, none: null }, emoji: '😀' };
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'events',
    probe: `
      const heard = { main: [], elsewhere: [], raw: [] };
      const stopMain = await __TAVERIX__.event.listen('greeting', (e) => heard.main.push(e));
      await __TAVERIX__.event.listen('greeting', (e) => heard.elsewhere.push(e.payload), { target: 'elsewhere' });
      await __TAVERIX__.event.listen('count', (e) => heard.raw.push(e.payload));
      const listenerId = (await new Promise((resolve) => {
        __TAVERIX__.event.listen('id-check', resolve).then(() => __TAVERIX__.event.emit('id-check'));
      })).id;
      await __TAVERIX__.event.emit('greeting', ${JSON.stringify(PAYLOAD).replaceAll('<', '\\u003c')});
      await __TAVERIX__.event.emitTo('main', 'greeting', 'to main');
      await __TAVERIX__.event.emitTo('elsewhere', 'greeting', 'to elsewhere');
      await __TAVERIX__.event.emitTo('nobody', 'greeting', 'to nobody');
      const sends = [];
      for (let i = 0; i < 200; i++) sends.push(__TAVERIX__.event.emit('count', i));
      await Promise.all(sends);
      await stopMain();
      const again = await settle(stopMain());
      await __TAVERIX__.event.emit('greeting', 'after unlisten');
      await new Promise((resolve) => setTimeout(resolve, 500));
      return { heard, listenerId, again };`,
  }), { report: 'events' });
  assert.equal(seen.heard.main.length, 2, JSON.stringify(seen.heard.main));
  assert.deepEqual(seen.heard.main[0].payload, PAYLOAD);
  assert.equal(seen.heard.main[0].event, 'greeting');
  assert.equal(typeof seen.heard.main[0].id, 'number');
  assert.equal(seen.heard.main[1].payload, 'to main');
  assert.deepEqual(seen.heard.elsewhere, [PAYLOAD, 'to elsewhere', 'after unlisten']);
  assert.deepEqual(seen.heard.raw, Array.from({ length: 200 }, (_, i) => i), 'in the order emitted');
  assert.equal(typeof seen.listenerId, 'number');
  assert.deepEqual(seen.again, ok(null), 'a second unlisten does nothing');
  assert.ok(app.running, app.output());
});

test('after a reload the old page\'s listener is silent and the new page listens afresh', async () => {
  // The same page twice: each load listens to "ping" (its first callback,
  // so both loads use the same callback number), then the first load
  // reloads and the second emits. A listener kept from the first load would
  // run the second load's callback a second time.
  const { app } = await h.openDashboard(bridgePage({
    report: 'load',
    probe: `
      const load = Number(sessionStorage.getItem('load') || 0) + 1;
      sessionStorage.setItem('load', String(load));
      const heard = [];
      await __TAVERIX__.event.listen('ping', (e) => heard.push(e.payload));
      if (load === 1) {
        setTimeout(() => window.probeReported.then(() => location.reload()), 0);
        return { load };
      }
      await __TAVERIX__.event.emit('ping', 'once');
      await new Promise((resolve) => setTimeout(resolve, 500));
      return { load, heard };`,
  }));
  assert.deepEqual(await h.web.waitForReport('load'), { load: 1 });
  assert.deepEqual(await h.web.waitForReport('load'), { load: 2, heard: ['once'] });
  assert.ok(app.running, app.output());
});

test('window:resized hears a resize from outside, a burst of them coalesced; window:moved a move on X11 and nothing on Wayland', async (t) => {
  const { app, win } = await h.openDashboard(bridgePage({
    report: 'listening',
    probe: `
      // Each report is a request of its own, and two may overtake each other
      // on the way: the order the page heard them in goes with them.
      let heard = 0;
      for (const name of ['window:resized', 'window:moved', 'window:focus', 'window:blur']) {
        await __TAVERIX__.event.listen(name, (e) => report('event', { heard: heard++, event: e.event, payload: e.payload }));
      }
      return true;`,
  }), { report: 'listening' });

  const events = [];
  const next = async (want, timeoutMs = 10000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = events.findIndex(want);
      if (found >= 0) return events.splice(0, found + 1);
      const seen = await h.web.waitForReport('event', Math.max(1, deadline - Date.now())).catch(() => null);
      if (seen === null) throw new Error(`no such event within ${timeoutMs} ms; got ${JSON.stringify(events)}\n${app.output()}`);
      events.push(seen);
    }
  };

  const before = await h.x.geometry(win);
  const menubar = before.height - 840;
  await h.x.resize(win, [1000, 700]);
  const [resized] = (await next((e) => e.event === 'window:resized' && e.payload.width === 1000))
    .filter((e) => e.event === 'window:resized');
  assert.deepEqual(resized.payload, { width: 1000, height: 700 - menubar });

  // A drag of the window edge: 40 sizes in a row, from one call.
  await h.x.resize(win, ...Array.from({ length: 40 }, (_, i) => [1005 + i * 5, 703 + i * 3]));
  const burst = (await next((e) => e.event === 'window:resized' && e.payload.width === 1200))
    .filter((e) => e.event === 'window:resized');
  await sleep(500);
  while (true) {
    const late = await h.web.waitForReport('event', 200).catch(() => null);
    if (late === null) break;
    if (late.event === 'window:resized') burst.push(late);
  }
  burst.sort((a, b) => a.heard - b.heard);
  t.diagnostic(`40 resizes reached the page as ${burst.length} events`);
  assert.ok(burst.length < 40, `coalesced: ${burst.length} events`);
  assert.deepEqual(burst.at(-1).payload, { width: 1200, height: 820 - menubar }, 'the last one is the final size');

  await h.x.move(win, 50, 60);
  if (onWayland) {
    // The window moved on the output, and nothing tells the page so.
    const at = await h.x.geometry(win);
    assert.ok(Math.abs(at.x - 50) <= 4 && Math.abs(at.y - 60) <= 4, JSON.stringify(at));
    await assert.rejects(next((e) => e.event === 'window:moved', 1500), /no such event/);
  } else {
    const moved = (await next((e) => e.event === 'window:moved' && e.payload.x === 50)).at(-1);
    assert.deepEqual(moved.payload, { x: 50, y: 60 });
  }
  assert.ok(app.running, app.output());
});

// A desktop's settings portal on the test bus, answering the colour-scheme
// preference; SIGUSR1 switches it between dark and light.
async function startPortal(t, args) {
  const portal = startHelper(process.env.TAVERIX_FAKE_PORTAL, args, { t, name: 'fake portal' });
  await portal.ready();
  return portal;
}

const THEME_PAGE = bridgePage({
  report: 'theme',
  probe: `
    await __TAVERIX__.event.listen('window:theme-changed', async (e) =>
      report('theme-changed', { payload: e.payload, now: await __TAVERIX__.window.theme() }));
    // The portal's first answer may come after the page's first question.
    let theme;
    for (let i = 0; i < 50 && (theme = await __TAVERIX__.window.theme()) !== 'dark'; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return theme;`,
});

test('theme follows the settings portal, and window:theme-changed tells the page when it changes', async (t) => {
  const portal = await startPortal(t, ['--scheme', '1']);
  const { app, seen } = await h.openDashboard(THEME_PAGE, { report: 'theme' });
  assert.equal(seen, 'dark');
  portal.kill('SIGUSR1');
  assert.deepEqual(await h.web.waitForReport('theme-changed'), { payload: 'light', now: 'light' });
  portal.kill('SIGUSR1');
  assert.deepEqual(await h.web.waitForReport('theme-changed'), { payload: 'dark', now: 'dark' });
  assert.ok(app.running, app.output());
});

test('a portal that only has the older Read method is read too', async (t) => {
  await startPortal(t, ['--scheme', '1', '--old']);
  const { app } = await h.openDashboard(THEME_PAGE);
  assert.equal(await h.web.waitForReport('theme'), 'dark');
  assert.ok(app.running, app.output());
});
