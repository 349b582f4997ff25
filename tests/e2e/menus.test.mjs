// Menus as the dashboard makes and shows them in the real app: every menu
// command, a popup chosen with real key presses, a page menu in the window's
// menubar and the default menu back after a reload, bad descriptions and
// foreign origins refused, and the Help menu's Keyboard Shortcuts window
// as a screen reader reads it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
  ACCESSIBLE_ENV, accessibleTree, eventually, findAll, startAccessibilityBus, waitForAccessibleApp,
} from './lib/atspi.mjs';
import { bridgePage } from './lib/bridge-pages.mjs';
import { onWayland, x11Only } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';
import { sanitized } from './lib/sanitizers.mjs';

const h = useHarness();
const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ok = (value) => ({ ok: true, value });
const refused = (error) => ({ ok: false, error, type: 'string' });

// Page helpers: call a menu command through core.invoke, settled.
const HELPERS = `
  const menu = (name, args) => settle(__TAVERIX__.core.invoke('plugin:menu|' + name, args));
  const must = async (name, args) => {
    const outcome = await menu(name, args);
    if (!outcome.ok) throw new Error(name + ': ' + (outcome.error || 'no answer'));
    return outcome.value;
  };`;

test('every menu command answers from the dashboard', async () => {
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'all',
    probe: `${HELPERS}
      const out = {};
      const m = await must('new', { id: 'main-menu', items: [
        { id: 'open', text: 'Open', accelerator: 'Ctrl+O' },
        { kind: 'separator' },
        { kind: 'check', id: 'wrap', text: 'Wrap lines' },
        { kind: 'submenu', id: 'more', text: 'More', items: [{ id: 'deep', text: 'Deep' }] },
      ] });
      out.new = m;
      const lone = await must('new', { kind: 'item', id: 'lone', text: 'Lone' });
      out.newItem = lone;
      out.items = await menu('items', { rid: m.rid });
      const [open, , wrap, more] = out.items.value;
      out.append = await menu('append', { rid: m.rid, items: [{ rid: lone.rid }, { id: 'added', text: 'Added' }] });
      out.prepend = await menu('prepend', { rid: m.rid, items: [{ id: 'first', text: 'First' }] });
      out.insert = await menu('insert', { rid: m.rid, items: [{ id: 'second', text: 'Second' }], position: 1 });
      out.order = (await must('items', { rid: m.rid })).map((i) => i.id);
      out.get = await menu('get', { rid: m.rid, id: 'deep' });
      out.getMissing = await menu('get', { rid: m.rid, id: 'nothing' });
      out.remove = await menu('remove', { rid: m.rid, item: lone.rid });
      out.removeAt = await menu('remove_at', { rid: m.rid, position: 0 });
      out.removeAtPast = await menu('remove_at', { rid: m.rid, position: 99 });
      out.afterRemove = (await must('items', { rid: m.rid })).map((i) => i.id);
      out.text = await menu('text', { rid: open.rid });
      out.setText = await menu('set_text', { rid: open.rid, text: 'Open…' });
      out.textAfter = await menu('text', { rid: open.rid });
      out.isEnabled = await menu('is_enabled', { rid: open.rid });
      out.setEnabled = await menu('set_enabled', { rid: open.rid, enabled: false });
      out.isEnabledAfter = await menu('is_enabled', { rid: open.rid });
      out.isChecked = await menu('is_checked', { rid: wrap.rid });
      out.setChecked = await menu('set_checked', { rid: wrap.rid, checked: true });
      out.isCheckedAfter = await menu('is_checked', { rid: wrap.rid });
      out.setAccelerator = await menu('set_accelerator', { rid: open.rid, accelerator: 'Ctrl+Shift+O' });
      out.clearAccelerator = await menu('set_accelerator', { rid: open.rid, accelerator: null });
      const icon = await settle(__TAVERIX__.core.invoke('plugin:image|new', { rgba: 'AAAA/w==', width: 1, height: 1 }));
      out.setIcon = icon.ok ? await menu('set_icon', { rid: open.rid, icon: icon.value }) : icon;
      out.clearIcon = await menu('set_icon', { rid: open.rid, icon: null });
      const def = await must('create_default', {});
      out.createDefault = def;
      out.defaultTop = (await must('items', { rid: def.rid })).map((i) => [i.kind]);
      out.defaultEdit = await menu('get', { rid: def.rid, id: 'nothing-by-this-id' });
      out.setAsAppMenu = await menu('set_as_app_menu', { rid: m.rid });
      out.setAsAppMenuAgain = await menu('set_as_app_menu', { rid: def.rid });
      out.setAsWindowMenu = await menu('set_as_window_menu', { rid: m.rid });
      out.setAsWindowMenuLabel = await menu('set_as_window_menu', { rid: m.rid, label: 'main' });
      out.help = await menu('set_as_help_menu_for_nsapp', { rid: more.rid });
      out.windows = await menu('set_as_windows_menu_for_nsapp', { rid: more.rid });
      out.popup = await menu('popup', { rid: m.rid, at: { x: 40, y: 40 } });
      out.close = await settle(__TAVERIX__.core.invoke('plugin:resources|close', { rid: m.rid }));
      out.afterClose = await menu('items', { rid: m.rid });
      out.closedItemStillThere = await menu('text', { rid: lone.rid });
      return out;`,
  }), { report: 'all' });
  const o = seen;
  assert.equal(o.probeError, undefined, o.probeError);
  assert.equal(o.new.id, 'main-menu');
  assert.equal(typeof o.new.rid, 'number');
  assert.deepEqual(o.items.value.map((i) => [i.id, i.kind]),
    [['open', 'item'], [o.items.value[1].id, 'separator'], ['wrap', 'check'], ['more', 'submenu']]);
  for (const key of ['append', 'prepend', 'insert', 'remove', 'setText', 'setEnabled', 'setChecked',
    'setAccelerator', 'clearAccelerator', 'setIcon', 'clearIcon', 'help', 'windows', 'popup', 'close']) {
    assert.deepEqual(o[key], ok(null), key);
  }
  assert.deepEqual(o.order, ['first', 'second', 'open', o.items.value[1].id, 'wrap', 'more', 'lone', 'added']);
  assert.deepEqual(o.get.value.id, 'deep', 'get searches submenus');
  assert.deepEqual(o.getMissing, ok(null));
  assert.equal(o.removeAt.value.id, 'first');
  assert.deepEqual(o.removeAtPast, ok(null));
  assert.deepEqual(o.afterRemove, ['second', 'open', o.items.value[1].id, 'wrap', 'more', 'added']);
  assert.deepEqual([o.text, o.textAfter], [ok('Open'), ok('Open…')]);
  assert.deepEqual([o.isEnabled, o.isEnabledAfter], [ok(true), ok(false)]);
  assert.deepEqual([o.isChecked, o.isCheckedAfter], [ok(false), ok(true)]);
  assert.equal(typeof o.createDefault.rid, 'number');
  assert.deepEqual(o.defaultTop, [['submenu'], ['submenu'], ['submenu'], ['submenu'], ['submenu'], ['submenu']],
    'the six menus of the default menubar');
  assert.deepEqual(o.setAsAppMenu, ok(null), 'nothing was replaced');
  assert.deepEqual(o.setAsAppMenuAgain, ok({ rid: o.new.rid, id: 'main-menu' }));
  assert.deepEqual(o.setAsWindowMenu, ok(null));
  assert.deepEqual(o.setAsWindowMenuLabel, ok({ rid: o.new.rid, id: 'main-menu' }));
  assert.deepEqual(o.afterClose, refused(`resource id ${o.new.rid} is invalid`));
  assert.deepEqual(o.closedItemStillThere, ok('Lone'), 'closing a menu leaves its items');
  assert.ok(app.running, app.output());
});

const BAD = [
  ['plugin:menu|new', { kind: 'window' }, 'invalid args `kind` for command `new`: unknown kind `window`'],
  ['plugin:menu|new', { items: [{ accelerator: 'Ctrl+Nope' }] },
    'invalid args `items` for command `new`: `items[0].accelerator`: invalid accelerator `Ctrl+Nope`: unknown key `Nope`'],
  ['plugin:menu|new', { items: [{ kind: 'menu' }] },
    'invalid args `items` for command `new`: `items[0].kind`: unknown kind `menu` here: a menu cannot be an item'],
  ['plugin:menu|items', { rid: 987654 }, 'resource id 987654 is invalid'],
  ['plugin:menu|items', { rid: 'x' }, 'invalid args `rid` for command `items`: expected an integer, got string'],
  ['plugin:menu|set_text', { rid: 987654, text: 'x' }, 'resource id 987654 is invalid'],
  ['plugin:menu|popup', { rid: 987654 }, 'resource id 987654 is invalid'],
  ['plugin:resources|close', { rid: 987654 }, 'resource id 987654 is invalid'],
];

test('bad menu calls are refused with clear texts and the app goes on', async () => {
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'bad',
    probe: `${HELPERS}
      const out = [];
      for (const [id, args] of ${JSON.stringify(BAD)}) out.push(await settle(__TAVERIX__.core.invoke(id, args)));
      const m = await must('new', { items: [{ id: 'a', text: 'A' }] });
      const [a] = await must('items', { rid: m.rid });
      out.push(await menu('set_checked', { rid: a.rid, checked: true }));
      out.push(await menu('append', { rid: a.rid, items: [] }));
      out.push(await menu('insert', { rid: m.rid, items: [], position: 5 }));
      out.push(await menu('set_as_app_menu', { rid: a.rid }));
      out.push(await menu('append', { rid: m.rid, items: [{ rid: m.rid }] }));
      out.push(await menu('popup', { rid: m.rid, label: 'nope' }));
      return { out, a: a.rid, m: m.rid, after: await menu('text', { rid: a.rid }) };`,
  }), { report: 'bad' });
  BAD.forEach(([id, args, error], i) => assert.deepEqual(seen.out[i], refused(error), `${id} ${JSON.stringify(args)}`));
  const rest = seen.out.slice(BAD.length);
  assert.deepEqual(rest, [
    refused(`resource id ${seen.a} is not a check item`),
    refused(`resource id ${seen.a} is a menu item (item), not a menu or submenu`),
    refused('invalid args `position` for command `insert`: must be between 0 and 1'),
    refused(`resource id ${seen.a} is a menu item, not a menu`),
    refused(`invalid args \`items\` for command \`append\`: \`items[0]\`: menu ${seen.m} is a menu, not an item: use a submenu`),
    refused('window `nope` not found'),
  ]);
  assert.deepEqual(seen.after, ok('A'));
  assert.ok(app.running, app.output());
});

test('a popup menu chosen with the keyboard tells the page which item; a check item flips first',
     x11Only('it opens with a right click, and the headless compositor has no pointer (wayland.test.mjs shows a popup there)'), async () => {
  const { app, win } = await h.openDashboard(bridgePage({
    report: 'ready',
    probe: `${HELPERS}
      await __TAVERIX__.event.listen('menu', async (e) => {
        report('chosen', { id: e.payload, checked: (await menu('is_checked', { rid: window.checkRid })).value });
      });
      const m = await must('new', { items: [
        { id: 'first', text: 'First' },
        { kind: 'separator' },
        { kind: 'check', id: 'second', text: 'Second' },
        { id: 'disabled', text: 'Disabled', enabled: false },
      ] });
      window.checkRid = (await must('items', { rid: m.rid }))[2].rid;
      window.menuRid = m.rid;
      return true;`,
    body: `<script>
      // The test asks for the popup by loading /popup in a frame-less way:
      // a click on the page opens it at the click, as a context menu would.
      addEventListener('contextmenu', (event) => {
        event.preventDefault();
        __TAVERIX__.core.invoke('plugin:menu|popup', { rid: window.menuRid, at: { x: event.clientX, y: event.clientY } })
          .then(() => report('shown', true), (error) => report('shown', String(error)));
      });
    </script>`,
  }), { report: 'ready' });
  const geometry = await h.x.geometry(win);
  const open = async () => {
    await run('xdotool', ['mousemove', String(geometry.x + 200), String(geometry.y + 300), 'click', '3'],
      { env: process.env });
    assert.equal(await h.web.waitForReport('shown'), true);
    await sleep(300); // the menu maps and grabs the keyboard
  };
  // On a loaded machine keys typed right after the menu shows can still reach
  // the page; then nothing is chosen, and the menu is closed and opened again
  // (a wrong choice is never retried).
  const choose = async (keys, expected) => {
    for (let attempt = 1; ; attempt += 1) {
      await open();
      await run('xdotool', ['key', ...keys], { env: process.env });
      const chosen = await h.web.reportWithin('chosen', 5000);
      if (chosen !== undefined) return assert.deepEqual(chosen, expected);
      assert.ok(attempt < 3, `nothing chosen with ${keys.join(' ')} in ${attempt} tries`);
      await run('xdotool', ['key', 'Escape'], { env: process.env });
      await sleep(500);
    }
  };
  await choose(['Down', 'Down', 'Return'], { id: 'second', checked: true });
  await choose(['Down', 'Return'], { id: 'first', checked: true });
  // Escape closes it without a choice; the disabled item cannot be chosen.
  await open();
  await run('xdotool', ['key', 'Escape'], { env: process.env });
  assert.equal(await h.web.reportWithin('chosen', 1000), undefined);
  assert.ok(app.running, app.output());
});

test('the page\'s own popup menu, opened and closed, sends it no window:blur or window:focus; a real focus change does', async (t) => {
  // The page opens the popup at a point of its own once /__popup answers:
  // no key or pointer of the test's reaches the window first (under the
  // compositor each new virtual keyboard sends the window a leave and an
  // enter, real focus changes of their own).
  let openNow = false;
  h.web.route('https://taverix.com/__popup', () => (openNow ? { body: 'go' } : { status: 404, body: '' }));
  const { app, win } = await h.openDashboard(bridgePage({
    report: 'ready',
    probe: `${HELPERS}
      const m = await must('new', { items: [{ id: 'first', text: 'First' }, { id: 'second', text: 'Second' }] });
      for (const name of ['window:focus', 'window:blur']) {
        await __TAVERIX__.event.listen(name, (e) => report('focus-event', e.event));
      }
      (async () => {
        while (!(await fetch('/__popup', { cache: 'no-store' })).ok) await new Promise((r) => setTimeout(r, 100));
        report('shown', await menu('popup', { rid: m.rid, at: { x: 200, y: 150 } }));
      })();
      return true;`,
  }), { report: 'ready' });
  const heard = async (ms) => {
    const events = [];
    for (;;) {
      const event = await h.web.reportWithin('focus-event', ms);
      if (event === undefined) return events;
      events.push(event);
    }
  };
  const back = async () => {
    if (onWayland) await h.x.swaymsg(`[con_id=${win}]`, 'focus');
    else await run('xdotool', ['windowfocus', '--sync', win], { env: process.env });
  };
  await back();
  await heard(1000); // whatever the window's start and focusing sent
  openNow = true;
  assert.deepEqual(await h.web.waitForReport('shown'), ok(null), app.output());
  await sleep(500); // the menu maps and takes the keyboard
  await h.x.keys('Escape');
  assert.deepEqual(await heard(1500), [], 'the popup sends nothing');

  // Another program's window takes the focus, as a user turning to it.
  let other;
  if (onWayland) {
    const floor = h.launchFloor('about:blank'); // ended with the test's other programs
    other = await h.x.waitForWindow({ pid: floor.pid });
    await h.x.swaymsg(`[con_id=${other}]`, 'focus');
  } else {
    const title = `other-${process.pid}-${Date.now()}`;
    const child = execFile('xmessage', ['-title', title, '-geometry', '300x200+0+0', 'another program'], { env: process.env });
    t.after(() => child.kill());
    other = await h.x.waitForWindow({ name: title });
    await run('xdotool', ['windowfocus', '--sync', other], { env: process.env });
  }
  assert.equal(await h.web.waitForReport('focus-event', 5000), 'window:blur', 'a real blur arrives');
  await back();
  assert.equal(await h.web.waitForReport('focus-event', 5000), 'window:focus', 'and the focus back');
  assert.deepEqual(await heard(800), [], 'each once');
  assert.ok(app.running, app.output());
});

// The window's menubar strip as raw RGB bytes, and a PNG to look at.
async function menubarStrip(win, name) {
  const { width, height } = await h.x.geometry(win);
  const strip = height - 840;
  const crop = `${width}x${strip}+0+0`;
  const whole = await h.x.screenshot(win, h.artifact(`${name}-window.png`));
  await run('convert', [whole, '-crop', crop, '+repage', h.artifact(`${name}.png`)], { env: process.env });
  const { stdout } = await run('convert', [whole, '-crop', crop, '+repage', '-depth', '8', 'rgb:-'],
    { env: process.env, encoding: 'buffer', maxBuffer: 64 << 20 });
  return stdout;
}

test('a page menu set as the app menu shows in the menubar until the page goes; then the default is back', async () => {
  const { app, win } = await h.openDashboard(bridgePage({
    report: 'load',
    probe: `${HELPERS}
      const load = Number(sessionStorage.getItem('load') || 0) + 1;
      sessionStorage.setItem('load', String(load));
      if (load > 1) return { load };
      await __TAVERIX__.event.listen('menu', (e) => {
        report('chosen', e.payload).then(() => location.reload());
      });
      // A key typed into the page sets its menu, so the test sees the
      // default menubar first.
      addEventListener('keydown', async (event) => {
        if (event.key === 'd') return report('copied', await must('set_as_app_menu', { rid: copy.rid }));
        if (event.key !== 'm') return;
        const m = await must('new', { items: [
          { kind: 'submenu', id: 'reports', text: 'Reports', items: [{ id: 'export', text: 'Export', accelerator: 'Ctrl+E' }] },
          { kind: 'submenu', id: 'team', text: 'Team', items: [{ id: 'invite', text: 'Invite' }] },
        ] });
        report('set', await must('set_as_app_menu', { rid: m.rid }));
      });
      return { load };`,
  }));
  assert.deepEqual(await h.web.waitForReport('load'), { load: 1 });
  await sleep(300);
  const defaultBar = await menubarStrip(win, 'menubar-default');
  await h.x.key(win, 'm');
  assert.equal(await h.web.waitForReport('set'), null, 'no page menu was there before');
  await sleep(500);
  const pageBar = await menubarStrip(win, 'menubar-page');
  assert.notDeepEqual(pageBar, defaultBar, 'the menubar still shows the default menu');

  // The page's accelerator works from the keyboard; the page then reloads,
  // which ends its menu.
  await h.x.key(win, 'ctrl+e');
  assert.equal(await h.web.waitForReport('chosen'), 'export');
  assert.deepEqual(await h.web.waitForReport('load'), { load: 2 });
  await sleep(500);
  const afterReload = await menubarStrip(win, 'menubar-after-reload');
  assert.ok(afterReload.equals(defaultBar), 'the default menubar is back after the reload');
  assert.ok(app.running, app.output());
});

test('from a foreign origin every menu and resources command is refused', async () => {
  const NAMES = ['append', 'create_default', 'get', 'insert', 'is_checked', 'is_enabled', 'items', 'new', 'popup',
    'prepend', 'remove', 'remove_at', 'set_accelerator', 'set_as_app_menu', 'set_as_help_menu_for_nsapp',
    'set_as_window_menu', 'set_as_windows_menu_for_nsapp', 'set_checked', 'set_enabled', 'set_icon', 'set_text', 'text'];
  const IDS = [...NAMES.map((n) => `plugin:menu|${n}`), 'plugin:resources|close'];
  const FOREIGN = 'https://foreign.example/menus';
  h.web.route(FOREIGN, bridgePage({
    report: 'foreign',
    probe: `const out = {};
      for (const id of ${JSON.stringify(IDS)}) out[id] = await settle(__TAVERIX__.core.invoke(id, { rid: 1 }));
      return out;`,
  }));
  const { app } = await h.openDashboard(bridgePage({ report: 'dash', probe: 'return 1;', next: FOREIGN }));
  const seen = await h.web.waitForReport('foreign');
  for (const id of IDS) assert.deepEqual(seen[id], refused(`Command ${id} not allowed by ACL`), id);
  assert.ok(app.running, app.output());
});

// The shortcuts window as a screen reader reads it: each group (a submenu)
// by its title, with its shortcuts' labels and keys; null while none shows.
async function shortcutsListed(pid) {
  const frame = (await accessibleTree(pid))?.children?.find((o) => o.name === SHORTCUTS);
  if (!frame) return null;
  const groups = findAll(frame, (o) => o.name !== '' && (o.children ?? []).some((c) => c.description !== ''));
  return groups.map((g) => [g.name, g.children.filter((c) => c.description !== '').map((c) => [c.name, c.description])]);
}

// The items of the main window's Help menu, with their key bindings
// ("mnemonic;path;accelerator").
async function helpItems(pid) {
  const frame = (await accessibleTree(pid)).children.find((o) => o.role === 'frame' && o.name !== SHORTCUTS);
  const help = findAll(frame, (o) => o.role === 'menu bar')[0].children.find((o) => o.name === 'Help');
  return help.children.filter((o) => o.role === 'menu item').map((o) => [o.name, o.keys?.[0]]);
}

const SHORTCUTS = 'Keyboard Shortcuts';
// The app on the accessibility bus. The toolkit's bridge keeps what it
// allocated until exit (see e2e.accessibility in CMakeLists.txt), so a
// sanitized app runs this test without the leak check at exit; every other
// check stays.
const SHORTCUTS_ENV = {
  ...ACCESSIBLE_ENV,
  ...(sanitized ? { ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:detect_leaks=0` } : {}),
};
// Every accelerator of the default menu, as its description in
// default_menu.cpp gives them, and the Help entry's own.
const DEFAULT_SHORTCUTS = [
  ['Taverix', [['Hide Taverix', 'Ctrl+H'], ['Hide Others', 'Ctrl+Alt+H'], ['Quit Taverix', 'Ctrl+Q']]],
  ['File', [['Close Window', 'Ctrl+W']]],
  ['Edit', [['Undo', 'Ctrl+Z'], ['Redo', 'Shift+Ctrl+Z'], ['Cut', 'Ctrl+X'], ['Copy', 'Ctrl+C'],
    ['Paste', 'Ctrl+V'], ['Select All', 'Ctrl+A']]],
  ['View', [['Toggle Full Screen', 'F11 or Ctrl+Super+F']]],
  ['Window', [['Minimize', 'Ctrl+M'], ['Close Window', 'Ctrl+W']]],
  ['Help', [[SHORTCUTS, 'Ctrl+?']]],
];

test('Help offers the keyboard shortcuts: the item and Ctrl+? open them for the window, the page menubar\'s keys too; ' +
     'Escape closes them; the page\'s copy of the default menu is unchanged', async (t) => {
  await startAccessibilityBus({ t });
  const { app, win, seen } = await h.openDashboard(bridgePage({
    report: 'copy',
    probe: `${HELPERS}
      // A key typed into the page sets its menubar: "m" a menu with a nested
      // submenu and a Help menu of its own, "d" its copy of the default menu.
      addEventListener('keydown', async (event) => {
        if (event.key === 'd') return report('copied', await must('set_as_app_menu', { rid: copy.rid }));
        if (event.key !== 'm') return;
        const m = await must('new', { items: [
          { kind: 'submenu', text: 'Reports', items: [
            { id: 'export', text: 'Export', accelerator: 'Ctrl+E' },
            { id: 'print', text: 'Print' },
            { kind: 'submenu', text: 'Share', items: [{ id: 'mail', text: 'By mail', accelerator: 'Ctrl+Shift+M' }] },
          ] },
          { kind: 'submenu', text: 'Help', items: [{ id: 'guide', text: 'Reports guide' }] },
        ] });
        report('set', await must('set_as_app_menu', { rid: m.rid }));
      });
      const copy = await must('create_default', {});
      const menus = await must('items', { rid: copy.rid });
      const texts = [];
      for (const menu of menus) texts.push(await must('text', { rid: menu.rid }));
      return { texts, help: await must('items', { rid: menus[5].rid }) };`,
  }), { report: 'copy', env: SHORTCUTS_ENV });
  assert.deepEqual(seen, { texts: ['Taverix', 'File', 'Edit', 'View', 'Window', 'Help'], help: [] },
    'the page\'s copy of the default menu has an empty Help');
  await waitForAccessibleApp(app.pid);
  const named = { pid: app.pid, name: `^${SHORTCUTS}$` };
  const listed = (expected) => eventually(() => shortcutsListed(app.pid),
    (found) => JSON.stringify(found) === JSON.stringify(expected), { what: 'the shortcuts listed' });
  // On Wayland the compositor keeps a window's parent to itself.
  const assertTransientForMain = async (id) => {
    if (onWayland) return;
    const { stdout } = await run('xprop', ['-id', id, 'WM_TRANSIENT_FOR'], { env: process.env });
    assert.equal(String(Number.parseInt(stdout.match(/# (0x[0-9a-f]+)/)?.[1], 16)), win, stdout);
  };

  // The default menubar's Help holds the shell's entry alone; chosen from
  // the keyboard, it opens the shortcuts window for this window. (F10 opens
  // the first menu, Left goes round to Help, the last; Down selects the
  // entry.)
  assert.deepEqual(await helpItems(app.pid), [[SHORTCUTS, 'k;<Alt>h:k;<Primary>question']]);
  await h.x.key(win, 'F10', 'Left', 'Down');
  await sleep(500);
  await h.x.screenshot('root', h.artifact('help-menu.png'));
  await h.x.keys('Return');
  let shortcuts = await h.x.waitForWindow(named);
  await assertTransientForMain(shortcuts);
  await listed(DEFAULT_SHORTCUTS);
  await h.x.key(shortcuts, 'Escape');
  await h.x.waitForNoWindow(named);

  // With the page's menubar: its Help gets the entry after its own item,
  // and Ctrl+? lists the page's keys first, by submenu, the default menu's
  // (bound in every window) after them.
  await h.x.key(win, 'm');
  assert.equal(await h.web.waitForReport('set'), null);
  await eventually(() => helpItems(app.pid), (items) => items.length === 2, { what: 'the page\'s Help menu' })
    .then((items) => assert.deepEqual(items.map(([name]) => name), ['Reports guide', SHORTCUTS]));
  await h.x.key(win, 'ctrl+question');
  shortcuts = await h.x.waitForWindow(named);
  await assertTransientForMain(shortcuts);
  await listed([['Reports', [['Export', 'Ctrl+E'], ['Share › By mail', 'Shift+Ctrl+M']]], ...DEFAULT_SHORTCUTS]);
  await sleep(300);
  await h.x.screenshot('root', h.artifact('shortcuts-window.png'));

  // Asked again from the window, one shortcuts window still shows, made
  // anew from the menubar of the moment: the page's copy of the default
  // menu lists each key once, with the default menu's.
  await h.x.key(win, 'd');
  assert.ok(await h.web.waitForReport('copied'));
  await eventually(() => helpItems(app.pid), (items) => items.length === 1, { what: 'the copy\'s Help menu' })
    .then((items) => assert.deepEqual(items.map(([name]) => name), [SHORTCUTS]));
  await h.x.key(win, 'ctrl+question');
  await listed(DEFAULT_SHORTCUTS);
  shortcuts = await h.x.waitForWindow(named);
  assert.equal((await h.x.visibleWindows(named)).length, 1);
  await h.x.key(shortcuts, 'Escape');
  await h.x.waitForNoWindow(named);
  assert.equal(await shortcutsListed(app.pid), null, 'the closed shortcuts window is gone, not hidden');

  // Open when its window closes, it goes with it, and the app ends cleanly.
  await h.x.key(win, 'ctrl+question');
  await h.x.waitForWindow(named);
  await h.x.close(win);
  assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output());
});
