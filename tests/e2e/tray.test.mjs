// Tray icons as a panel sees them: the dashboard makes one, and the test
// reads it from the private session bus as a tray host would (the fake
// watcher, then `gdbus call` on the item and its dbusmenu): its name
// registered with the watcher, its properties, clicks back to the page, its
// menu and menu clicks, and the icon gone from the bus with its document.
// Every command answers per the contract, bad calls and foreign origins are
// refused.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { busCall, busNames, connectionsOf, getAll, introspectAll } from './lib/dbus.mjs';
import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ok = (value) => ({ ok: true, value });
const refused = (error) => ({ ok: false, error, type: 'string' });

const ITEM = 'org.kde.StatusNotifierItem';
const ITEM_PATH = '/StatusNotifierItem';
const MENU = 'com.canonical.dbusmenu';
const APP_ID = 'com.taverix.desktop';

// ------------------------------------------------------------------ helpers

// The fake watcher on the test bus. waitLine(pattern) resolves with the next
// line it printed that matches (lines before it are passed over).
async function startWatcher(t) {
  const watcher = startHelper(process.env.TAVERIX_FAKE_WATCHER, [], { t, name: 'TAVERIX_FAKE_WATCHER (the fake watcher tool)' });
  await watcher.ready();
  return {
    waitLine: (pattern, waitMs = 15000) => watcher.waitLine(pattern, { waitMs, take: 'through' }),
    stop: () => watcher.stop(),
  };
}

// Waits until check() returns something other than undefined (or throws no
// more), trying every 100 ms.
async function eventually(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`${what} within ${timeoutMs} ms${last ? `: ${last.message}` : ''}`);
    await sleep(100);
  }
}

// The tray icons of the app with process id `pid` on the bus.
async function itemNames(pid) {
  return (await busNames()).filter((name) => name.startsWith(`${ITEM}-${pid}-`)).sort();
}

const gone = (name) => eventually(async () => ((await busNames()).includes(name) ? undefined : true),
  `${name} still on the bus`);

const click = (name, method, x, y) => busCall(name, ITEM_PATH, `${ITEM}.${method}`, String(x), String(y));

// A test image: pixel i is R 10+i, G 100+i, B 200+i, A 255-40i, each modulo
// 256 (some of it translucent, so premultiplied or reordered pixels would
// show).
function testPixels(width, height, seed = 0) {
  const rgba = [];
  for (let i = 0; i < width * height; i++) {
    rgba.push((10 + i + seed) & 255, (100 + i + seed) & 255, (200 + i + seed) & 255, (255 - 40 * i) & 255);
  }
  return rgba;
}
const argbOf = (rgba) => rgba.flatMap((_, i) => (i % 4 === 0 ? [rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]] : []));

// The dashboard as the test's remote control. It reports `tray` events as
// "event" (the payload) and `menu` events as "event" ({ menu: id }), then
// runs the steps the test gives it, one at a time: each step is the body of
// an async function with call, tray, must, image and settle in scope, and
// its result comes back as the step's answer. A step that returns
// { reload: true } has the page reload once that answer is in.
const PAGE_HELPERS = `
  const call = (id, args) => settle(__TAVERIX__.core.invoke(id, args));
  const tray = (name, args) => call('plugin:tray|' + name, args);
  const must = async (id, args) => {
    const outcome = await call(id, args);
    if (!outcome.ok) throw new Error(id + ': ' + (outcome.error || 'no answer'));
    return outcome.value;
  };
  const image = (width, height, seed = 0) => {
    const rgba = ${testPixels.toString()}(width, height, seed);
    let text = '';
    for (let i = 0; i < rgba.length; i += 8192) text += String.fromCharCode(...rgba.slice(i, i + 8192));
    return must('plugin:image|new', { rgba: btoa(text), width, height });
  };`;

const REMOTE_PAGE = bridgePage({
  report: 'ready',
  probe: `${PAGE_HELPERS}
    // One report at a time, so that they reach the test in the order heard.
    let reported = Promise.resolve();
    const tell = (value) => { reported = reported.then(() => report('event', value)); };
    await __TAVERIX__.event.listen('tray', (e) => tell(e.payload));
    await __TAVERIX__.event.listen('menu', (e) => tell({ menu: e.payload }));
    const AsyncFunction = (async () => {}).constructor;
    (async () => {
      for (;;) {
        const response = await fetch('/__step', { cache: 'no-store' }).catch(() => null);
        if (!response || !response.ok) { await new Promise((r) => setTimeout(r, 100)); continue; }
        const code = await response.text();
        let result;
        try {
          result = await new AsyncFunction('call', 'tray', 'must', 'image', 'settle', code)(call, tray, must, image, settle);
        } catch (error) {
          result = { stepError: String((error && error.stack) || error) };
        }
        await report('step', result === undefined ? null : result);
        if (result && result.reload === true) location.reload();
      }
    })();
    return location.href;`,
});

// Opens the remote page in the app; step(code) runs code in it.
async function openRemote(options = {}) {
  const queued = [];
  let fetching = null;
  h.web.route('https://taverix.com/__step', () => new Promise((resolve) => {
    const answer = (code) => resolve({ headers: { 'content-type': 'text/plain', 'cache-control': 'no-store' }, body: code });
    if (queued.length > 0) return answer(queued.shift());
    // Only the newest page asks: an older request is a reloaded page's.
    fetching?.(null);
    fetching = (code) => (code === null ? resolve({ status: 503 }) : answer(code));
  }));
  const opened = await h.openDashboard(REMOTE_PAGE, { report: 'ready', ...options });
  const step = async (code) => {
    if (fetching) {
      fetching(code);
      fetching = null;
    } else {
      queued.push(code);
    }
    const result = await h.web.waitForReport('step');
    if (result && result.stepError) throw new Error(`step failed: ${result.stepError}\n${code}`);
    return result;
  };
  const nextEvent = () => h.web.waitForReport('event', 10000);
  return { ...opened, step, nextEvent };
}

// A profile whose GTK settings give a long double-click time, so that two
// clicks the test sends one after another are a double click however slow
// the machine is.
function slowDoubleClickProfile() {
  const profile = h.profile();
  mkdirSync(join(profile.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(profile.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'),
    '[Settings]\ngtk-double-click-time=10000\ngtk-double-click-distance=5\n');
  return profile;
}

// ------------------------------------------------------------------- tests

test('the icon registers with the watcher and shows the page\'s title, tooltip and pixels; clicks reach the page', async (t) => {
  const watcher = await startWatcher(t);
  const { app, step, nextEvent } = await openRemote({ profile: slowDoubleClickProfile() });
  const made = await step(`
    const icon = await image(3, 2);
    return must('plugin:tray|new', { id: 'main', icon, tooltip: 'Unread: 3 – ünïcode', title: 'Taverix mail' });`);
  assert.equal(made.id, 'main');
  const registered = await watcher.waitLine(/^registered /);
  const name = registered.slice('registered '.length);
  assert.match(name, new RegExp(`^${ITEM.replaceAll('.', '\\.')}-${app.pid}-\\d+$`));
  assert.deepEqual(await itemNames(app.pid), [name]);

  const properties = await getAll(name, ITEM_PATH, ITEM);
  assert.deepEqual(properties, {
    Category: 'ApplicationStatus',
    Id: 'main',
    Title: 'Taverix mail',
    Status: 'Active',
    IconName: '',
    IconPixmap: [[3, 2, argbOf(testPixels(3, 2))]],
    ToolTip: ['', [], 'Unread: 3 – ünïcode', ''],
    Menu: '/',
    ItemIsMenu: false,
  });

  // Clicks: each one a "click"; a second primary click close by within the
  // double-click time also a "double-click"; one far away not.
  const at = (x, y) => ({ x, y });
  await click(name, 'Activate', 12, 34);
  await click(name, 'Activate', 14, 33);
  await click(name, 'Activate', 500, 500);
  await click(name, 'Activate', 12, 34);
  await click(name, 'SecondaryActivate', 1, 2);
  await click(name, 'ContextMenu', 3, 4);
  await busCall(name, ITEM_PATH, `${ITEM}.Scroll`, '5', "'vertical'");
  const events = [];
  for (let i = 0; i < 7; i++) events.push(await nextEvent());
  const event = (kind, button, position) => ({ id: 'main', kind, button, position });
  assert.deepEqual(events, [
    event('click', 'Left', at(12, 34)),
    event('click', 'Left', at(14, 33)),
    event('double-click', 'Left', at(14, 33)),
    event('click', 'Left', at(500, 500)),
    event('click', 'Left', at(12, 34)),
    event('click', 'Middle', at(1, 2)),
    event('click', 'Right', at(3, 4)),
  ]);
  assert.equal(await h.web.reportWithin('event', 500), undefined, 'a scroll is no event');
  assert.ok(app.running, app.output());
});

test('changes are signalled to hosts and read back; an image closed after use stays shown', async (t) => {
  const watcher = await startWatcher(t);
  const { app, step } = await openRemote();
  const { rid } = await step(`return must('plugin:tray|new', { id: 'main', title: 'First' });`);
  const name = (await watcher.waitLine(/^registered /)).slice('registered '.length);
  assert.equal((await getAll(name, ITEM_PATH, ITEM)).IconPixmap.length, 0, 'no icon yet');

  // What a host listens to: the item's signals.
  const monitor = startHelper('gdbus', ['monitor', '--session', '--dest', name, '--object-path', ITEM_PATH], { t });
  const heard = (text) => (monitor.lines.some((line) => line.includes(text)) ? true : undefined);
  // It says who owns the name once it has asked the bus, after it has
  // subscribed: from then on it hears every signal.
  await eventually(() => heard(`The name ${name} is owned by`), 'no monitor');

  await step(`
    await must('plugin:tray|set_title', { rid: ${rid}, title: 'Second' });
    await must('plugin:tray|set_tooltip', { rid: ${rid}, tooltip: 'Now with a tip' });
    const icon = await image(2, 2, 7);
    await must('plugin:tray|set_icon', { rid: ${rid}, icon });
    await must('plugin:resources|close', { rid: icon });
    await must('plugin:tray|set_visible', { rid: ${rid}, visible: false });`);
  for (const signal of ['NewTitle', 'NewToolTip', 'NewIcon', "NewStatus ('Passive',)"]) {
    await eventually(() => heard(`${ITEM}.${signal}`), `no ${signal} signal`);
  }
  let properties = await getAll(name, ITEM_PATH, ITEM);
  assert.equal(properties.Title, 'Second');
  assert.deepEqual(properties.ToolTip, ['', [], 'Now with a tip', '']);
  assert.deepEqual(properties.IconPixmap, [[2, 2, argbOf(testPixels(2, 2, 7))]], 'the closed image\'s pixels');
  assert.equal(properties.Status, 'Passive');

  // Null puts back the defaults: the app's name, no tooltip, no icon.
  await step(`
    await must('plugin:tray|set_title', { rid: ${rid}, title: null });
    await must('plugin:tray|set_tooltip', { rid: ${rid}, tooltip: null });
    await must('plugin:tray|set_icon_with_as_template', { rid: ${rid}, icon: null, asTemplate: true });
    await must('plugin:tray|set_visible', { rid: ${rid}, visible: true });`);
  properties = await getAll(name, ITEM_PATH, ITEM);
  assert.equal(properties.Title, 'Taverix');
  assert.deepEqual(properties.ToolTip, ['', [], '', '']);
  assert.deepEqual(properties.IconPixmap, []);
  assert.equal(properties.Status, 'Active');

  // A picture larger than a panel needs goes over the bus scaled down.
  await step(`
    const icon = await image(512, 256);
    await must('plugin:tray|set_icon', { rid: ${rid}, icon });`);
  const [[width, height, pixels]] = (await getAll(name, ITEM_PATH, ITEM)).IconPixmap;
  assert.deepEqual([width, height, pixels.length], [256, 128, 256 * 128 * 4]);

  // Closing the resource takes the icon off the bus: the watcher sees its
  // name go, as a panel would, and nothing of it is left on any of the
  // app's connections (its menu server included).
  const exported = async () => (await Promise.all((await connectionsOf(app.pid)).map(introspectAll))).join('\n');
  assert.match(await exported(), /interface com\.canonical\.dbusmenu/);
  await step(`await must('plugin:resources|close', { rid: ${rid} });`);
  assert.equal(await watcher.waitLine(/^unregistered /), `unregistered ${name}`);
  await gone(name);
  await assert.rejects(click(name, 'Activate', 1, 1));
  const left = await exported();
  assert.doesNotMatch(left, /interface (org\.kde\.StatusNotifierItem|com\.canonical\.dbusmenu)/, left);
  assert.ok(app.running, app.output());
});

test('two icons at once each have their own name; a reload removes both and the new page makes its own', async (t) => {
  const watcher = await startWatcher(t);
  const { app, win, step } = await openRemote();
  await step(`
    await must('plugin:tray|new', { id: 'one', title: 'One' });
    await must('plugin:tray|new', { id: 'two', title: 'Two' });`);
  const first = (await watcher.waitLine(/^registered /)).slice('registered '.length);
  const second = (await watcher.waitLine(/^registered /)).slice('registered '.length);
  assert.notEqual(first, second);
  const titles = await Promise.all([first, second].map(async (name) => (await getAll(name, ITEM_PATH, ITEM)).Title));
  assert.deepEqual(titles.sort(), ['One', 'Two']);

  // A reload: the document that made them is gone, so are they.
  await step('return { reload: true };');
  await h.web.waitForReport('ready');
  const left = new Set([await watcher.waitLine(/^unregistered /), await watcher.waitLine(/^unregistered /)]);
  assert.deepEqual(left, new Set([`unregistered ${first}`, `unregistered ${second}`]));
  await gone(first);
  await gone(second);
  assert.deepEqual(await itemNames(app.pid), []);

  await step(`return must('plugin:tray|new', { id: 'one' });`);
  const again = (await watcher.waitLine(/^registered /)).slice('registered '.length);
  assert.equal((await getAll(again, ITEM_PATH, ITEM)).Id, 'one');

  // The app quits as usual with an icon up, and the icon goes with it.
  await h.x.close(win);
  assert.deepEqual(await app.waitExit(), { code: 0, signal: null }, app.output());
  assert.equal(await watcher.waitLine(/^unregistered /), `unregistered ${again}`);
});

test('with no watcher at start the icon waits, registers when one appears, and again when it restarts', async (t) => {
  const { app, step } = await openRemote();
  await step(`return must('plugin:tray|new', { id: 'patient', tooltip: 'waiting' });`);
  // On the bus already, answering, though no panel shows it.
  const [name] = await eventually(async () => {
    const names = await itemNames(app.pid);
    return names.length > 0 ? names : undefined;
  }, 'the icon never reached the bus');
  assert.equal((await getAll(name, ITEM_PATH, ITEM)).Id, 'patient');

  const watcher = await startWatcher(t);
  assert.equal(await watcher.waitLine(/^registered /), `registered ${name}`);
  await watcher.stop();
  const restarted = await startWatcher(t);
  assert.equal(await restarted.waitLine(/^registered /), `registered ${name}`);
  assert.ok(app.running, app.output());
});

test('every tray command answers per the contract; bad calls are refused with their texts and nothing breaks', async () => {
  const profile = h.profile();
  const cache = join(profile.XDG_CACHE_HOME, APP_ID);
  const runtime = join(profile.XDG_RUNTIME_DIR, APP_ID);
  mkdirSync(cache, { recursive: true });
  symlinkSync('/tmp', join(cache, 'escape'));
  mkdirSync(`${cache}-evil`);

  const { app, step } = await openRemote({ profile });
  const TEMP_DIRS = [
    [`${cache}/icons`, null],
    [cache, null],
    [`${runtime}/tray`, null],
    [null, null],
    [`${cache}/../elsewhere`, 'outside'],
    [`${cache}/escape/icons`, 'outside'], // a link inside the folder that leads out of it
    [`${cache}-evil/icons`, 'outside'], // a folder whose name only starts like it
    [profile.XDG_CACHE_HOME, 'outside'],
    [profile.XDG_RUNTIME_DIR, 'outside'],
    ['/etc', 'outside'],
    ['relative/icons', 'relative'],
  ];
  const o = await step(`
    const out = {};
    const icon = await image(2, 2);
    out.icon = icon;
    out.bare = await tray('new', {});
    out.full = await tray('new', { id: 'named', icon, tooltip: 'tip', title: 'title', showMenuOnLeftClick: false });
    const rid = out.full.value.rid;
    out.duplicate = await tray('new', { id: 'named' });
    out.getById = await tray('get_by_id', { id: 'named' });
    out.getByIdNone = await tray('get_by_id', { id: 'nothing' });
    out.setIcon = await tray('set_icon', { rid, icon });
    out.clearIcon = await tray('set_icon', { rid, icon: null });
    out.withTemplate = await tray('set_icon_with_as_template', { rid, icon, asTemplate: true });
    out.asTemplate = await tray('set_icon_as_template', { rid, asTemplate: true });
    out.setMenu = await tray('set_menu', { rid, menu: null });
    out.leftClick = await tray('set_show_menu_on_left_click', { rid, enabled: true });
    out.title = await tray('set_title', { rid, title: 'x' });
    out.titleNull = await tray('set_title', { rid, title: null });
    out.tooltip = await tray('set_tooltip', { rid, tooltip: 'y' });
    out.tooltipNull = await tray('set_tooltip', { rid, tooltip: null });
    out.hide = await tray('set_visible', { rid, visible: false });
    out.show = await tray('set_visible', { rid, visible: true });
    out.tempDirs = [];
    for (const [path] of ${JSON.stringify(TEMP_DIRS)}) out.tempDirs.push(await tray('set_temp_dir_path', { rid, path }));
    const bare = out.bare.value.rid;
    out.bad = [
      await tray('new', { id: 5 }),
      await tray('new', { id: '' }),
      await tray('new', { icon: 'x' }),
      await tray('new', { icon: 987654 }),
      await tray('new', { icon: bare }),
      await tray('new', { menu: icon }),
      await tray('new', { tooltip: 1 }),
      await tray('new', { title: false }),
      await tray('new', { showMenuOnLeftClick: 'yes' }),
      await tray('set_title', {}),
      await tray('set_title', { rid: 'a' }),
      await tray('set_title', { rid: 987654 }),
      await tray('set_title', { rid: icon, title: 'an image is no tray' }),
      await tray('set_visible', { rid }),
      await tray('set_icon_as_template', { rid }),
      await tray('set_icon_with_as_template', { rid, icon }),
      await tray('set_show_menu_on_left_click', { rid, enabled: 1 }),
      await tray('set_icon', { rid, icon: 987654 }),
      await tray('set_menu', { rid, menu: 'm' }),
      await tray('set_tooltip', { rid, tooltip: ['x'] }),
      await tray('get_by_id', {}),
      await tray('remove_by_id', { id: 3 }),
      await tray('set_temp_dir_path', { rid, path: 7 }),
    ];
    out.removeById = await tray('remove_by_id', { id: 'named' });
    out.removeAgain = await tray('remove_by_id', { id: 'named' });
    out.afterRemove = await tray('set_title', { rid, title: 'gone' });
    out.close = await call('plugin:resources|close', { rid: bare });
    out.afterClose = await tray('set_visible', { rid: bare, visible: true });
    out.reuseId = await tray('new', { id: 'named' });
    return out;`);
  const { icon } = o;
  const bare = o.bare.value.rid;
  const rid = o.full.value.rid;
  assert.deepEqual(o.bare, ok({ rid: bare, id: `tray-${bare}` }), 'an id is made up when absent');
  assert.deepEqual(o.full, ok({ rid, id: 'named' }));
  assert.deepEqual(o.duplicate, refused('a tray icon with id `named` already exists'));
  assert.deepEqual(o.getById, ok(rid));
  assert.deepEqual(o.getByIdNone, ok(null));
  for (const key of ['setIcon', 'clearIcon', 'withTemplate', 'asTemplate', 'setMenu', 'leftClick', 'title',
    'titleNull', 'tooltip', 'tooltipNull', 'hide', 'show', 'close']) {
    assert.deepEqual(o[key], ok(null), key);
  }
  const invalid = (key, command, reason) => refused(`invalid args \`${key}\` for command \`${command}\`: ${reason}`);
  TEMP_DIRS.forEach(([path, why], i) => {
    const expected = why === null ? ok(null)
      : why === 'relative' ? invalid('path', 'set_temp_dir_path', 'expected an absolute path')
        : invalid('path', 'set_temp_dir_path', `\`${path}\` is outside the app's cache folder and runtime folder`);
    assert.deepEqual(o.tempDirs[i], expected, `set_temp_dir_path ${path}`);
  });
  assert.deepEqual(o.bad, [
    invalid('id', 'new', 'expected a string, got number'),
    invalid('id', 'new', 'must not be empty'),
    invalid('icon', 'new', 'expected an integer, got string'),
    refused('resource id 987654 is invalid'),
    refused(`resource id ${bare} is invalid`),
    refused(`resource id ${icon} is invalid`),
    invalid('tooltip', 'new', 'expected a string, got number'),
    invalid('title', 'new', 'expected a string, got boolean'),
    invalid('showMenuOnLeftClick', 'new', 'expected a boolean, got string'),
    invalid('rid', 'set_title', 'missing required key'),
    invalid('rid', 'set_title', 'expected an integer, got string'),
    refused('resource id 987654 is invalid'),
    refused(`resource id ${icon} is invalid`),
    invalid('visible', 'set_visible', 'missing required key'),
    invalid('asTemplate', 'set_icon_as_template', 'missing required key'),
    invalid('asTemplate', 'set_icon_with_as_template', 'missing required key'),
    invalid('enabled', 'set_show_menu_on_left_click', 'expected a boolean, got number'),
    refused('resource id 987654 is invalid'),
    invalid('menu', 'set_menu', 'expected an integer, got string'),
    invalid('tooltip', 'set_tooltip', 'expected a string, got array'),
    invalid('id', 'get_by_id', 'missing required key'),
    invalid('id', 'remove_by_id', 'expected a string, got number'),
    invalid('path', 'set_temp_dir_path', 'expected a string, got number'),
  ]);
  assert.deepEqual(o.removeById, ok(true));
  assert.deepEqual(o.removeAgain, ok(false));
  assert.deepEqual(o.afterRemove, refused(`resource id ${rid} is invalid`));
  assert.deepEqual(o.afterClose, refused(`resource id ${bare} is invalid`));
  assert.equal(o.reuseId.value.id, 'named', 'a removed icon\'s id is free again');

  // Of the four icons made, the one left is on the bus, with what the page
  // gave it; the refused calls made nothing.
  const names = await eventually(async () => {
    const now = await itemNames(app.pid);
    return now.length === 1 ? now : undefined;
  }, 'one icon left on the bus');
  const properties = await getAll(names[0], ITEM_PATH, ITEM);
  assert.equal(properties.Id, 'named');
  assert.equal(properties.Title, 'Taverix');
  assert.ok(app.running, app.output());
  assert.equal(app.stderr, '', app.output());
});

const TRAY_COMMANDS = ['get_by_id', 'new', 'remove_by_id', 'set_icon', 'set_icon_as_template',
  'set_icon_with_as_template', 'set_menu', 'set_show_menu_on_left_click', 'set_temp_dir_path', 'set_title',
  'set_tooltip', 'set_visible'];

test('from a foreign origin every tray command is refused', async () => {
  const FOREIGN = 'https://foreign.example/page';
  h.web.route(FOREIGN, bridgePage({
    report: 'foreign',
    probe: `
      const out = {};
      for (const name of ${JSON.stringify(TRAY_COMMANDS)}) {
        out[name] = await settle(__TAVERIX__.core.invoke('plugin:tray|' + name, { rid: 1, id: 'x' }));
      }
      return out;`,
  }));
  const { app } = await h.openDashboard(bridgePage({ report: 'dash', probe: 'return 1;', next: FOREIGN }));
  const seen = await h.web.waitForReport('foreign');
  for (const name of TRAY_COMMANDS) {
    assert.deepEqual(seen[name], refused(`Command plugin:tray|${name} not allowed by ACL`), name);
  }
  assert.deepEqual(await itemNames(app.pid), []);
  assert.ok(app.running, app.output());
});

// ------------------------------------------------------------------- menus

// The layout as a host reads it: [id, properties, children].
async function layout(name) {
  const [, root] = await busCall(name, '/MenuBar', `${MENU}.GetLayout`, '0', '-1', '@as []');
  return root;
}
const byLabel = (items, label) => items.find(([, properties]) => properties.label === label);

test('the icon\'s menu over dbusmenu: the page\'s items, clicks as menu events, changes followed', async (t) => {
  const watcher = await startWatcher(t);
  const { app, step, nextEvent } = await openRemote();
  const { rid, menu } = await step(`
    const icon = await image(2, 2);
    const menu = await must('plugin:menu|new', { items: [
      { id: 'open', text: 'Open', accelerator: 'Ctrl+O', icon },
      { kind: 'separator' },
      { kind: 'check', id: 'mute', text: 'Mute' },
      { id: 'off', text: 'Unavailable', enabled: false },
      { kind: 'submenu', id: 'more', text: 'More', items: [{ id: 'deep', text: 'snake_case' }] },
    ] });
    const made = await must('plugin:tray|new', { id: 'main', menu: menu.rid });
    return { rid: made.rid, menu: menu.rid };`);
  const name = (await watcher.waitLine(/^registered /)).slice('registered '.length);
  let properties = await getAll(name, ITEM_PATH, ITEM);
  assert.equal(properties.Menu, '/MenuBar');
  assert.equal(properties.ItemIsMenu, true, 'showMenuOnLeftClick is true unless given');

  const [rootId, rootProperties, items] = await layout(name);
  assert.equal(rootId, 0);
  assert.equal(rootProperties['children-display'], 'submenu');
  assert.equal(items.length, 5);
  const [open, separator, mute, off, more] = items;
  assert.equal(open[1].label, 'Open');
  assert.deepEqual(open[1].shortcut, [['Control', 'o']]);
  assert.deepEqual(open[1]['icon-data'].slice(0, 8), [137, 80, 78, 71, 13, 10, 26, 10], 'a PNG');
  assert.equal(separator[1].type, 'separator');
  assert.deepEqual([mute[1].label, mute[1]['toggle-type'], mute[1]['toggle-state']], ['Mute', 'checkmark', 0]);
  assert.deepEqual([off[1].label, off[1].enabled], ['Unavailable', false]);
  assert.deepEqual([more[1].label, more[1]['children-display']], ['More', 'submenu']);
  assert.deepEqual(more[2].map(([, p]) => p.label), ['snake__case'], 'an underscore of the page\'s text is no mnemonic');

  // A host's click on an item: the page hears which; a check item flips.
  const clicked = (id) => busCall(name, '/MenuBar', `${MENU}.Event`, String(id), "'clicked'", '<int32 0>', '0');
  await clicked(open[0]);
  assert.deepEqual(await nextEvent(), { menu: 'open' });
  await clicked(more[2][0][0]);
  assert.deepEqual(await nextEvent(), { menu: 'deep' });
  await clicked(mute[0]);
  assert.deepEqual(await nextEvent(), { menu: 'mute' });
  await eventually(async () => (byLabel((await layout(name))[2], 'Mute')[1]['toggle-state'] === 1 ? true : undefined),
    'the check item never showed checked');
  // A disabled item: the menu server refuses the click, or it does nothing.
  await clicked(off[0]).catch(() => {});
  assert.equal(await h.web.reportWithin('event', 500), undefined, 'a disabled item does nothing');

  // The page changes its menu: the host reads the change.
  await step(`
    const [first] = await must('plugin:menu|items', { rid: ${menu} });
    await must('plugin:menu|set_text', { rid: first.rid, text: 'Open…' });
    await must('plugin:menu|append', { rid: ${menu}, items: [{ id: 'quit', text: 'Quit' }] });`);
  const labels = await eventually(async () => {
    const now = (await layout(name))[2].map(([, p]) => p.label ?? p.type);
    return now.includes('Quit') ? now : undefined;
  }, 'the appended item never showed');
  assert.deepEqual(labels, ['Open…', 'separator', 'Mute', 'Unavailable', 'More', 'Quit']);

  // Left click shows the menu only while asked to.
  await step(`await must('plugin:tray|set_show_menu_on_left_click', { rid: ${rid}, enabled: false });`);
  assert.equal((await getAll(name, ITEM_PATH, ITEM)).ItemIsMenu, false);

  // The menu closed: the icon goes on without one, and clicks still come.
  await step(`await must('plugin:resources|close', { rid: ${menu} });`);
  properties = await eventually(async () => {
    const now = await getAll(name, ITEM_PATH, ITEM);
    return now.Menu === '/' ? now : undefined;
  }, 'the closed menu stayed on the icon');
  assert.equal(properties.ItemIsMenu, false);
  await click(name, 'Activate', 7, 8);
  assert.deepEqual(await nextEvent(), { id: 'main', kind: 'click', button: 'Left', position: { x: 7, y: 8 } });

  // Another menu, then none.
  const second = await step(`
    const menu = await must('plugin:menu|new', { items: [{ id: 'only', text: 'Only' }] });
    await must('plugin:tray|set_menu', { rid: ${rid}, menu: menu.rid });
    await must('plugin:tray|set_show_menu_on_left_click', { rid: ${rid}, enabled: true });
    return menu.rid;`);
  properties = await getAll(name, ITEM_PATH, ITEM);
  assert.deepEqual([properties.Menu, properties.ItemIsMenu], ['/MenuBar', true]);
  assert.deepEqual((await layout(name))[2].map(([, p]) => p.label), ['Only']);
  const [item] = await step(`return must('plugin:menu|items', { rid: ${second} });`);
  const refusedMenu = await step(`return tray('set_menu', { rid: ${rid}, menu: ${item.rid} });`);
  assert.deepEqual(refusedMenu, refused(`resource id ${item.rid} is a menu item (item), not a menu or submenu`));
  await step(`await must('plugin:tray|set_menu', { rid: ${rid}, menu: null });`);
  properties = await getAll(name, ITEM_PATH, ITEM);
  assert.deepEqual([properties.Menu, properties.ItemIsMenu], ['/', false]);
  assert.deepEqual((await layout(name))[2], []);
  assert.ok(app.running, app.output());
});

test('a menu nested deeper or holding more than a host can read in one message is served cut short; the app goes on', async (t) => {
  const watcher = await startWatcher(t);
  const { app, step, nextEvent } = await openRemote();
  // Sixteen levels of submenus, each holding the one below twice: 2^16
  // leaves in all, and deeper than one bus message may nest.
  await step(`
    let inner = await must('plugin:menu|new', { kind: 'submenu', id: 'level-0', text: 'L0', items: [{ id: 'leaf', text: 'Leaf' }] });
    for (let level = 1; level <= 16; level++) {
      const outer = await must('plugin:menu|new', { kind: 'submenu', id: 'level-' + level, text: 'L' + level });
      await must('plugin:menu|append', { rid: outer.rid, items: [{ rid: inner.rid }, { rid: inner.rid }] });
      inner = outer;
    }
    const menu = await must('plugin:menu|new', { items: [{ id: 'top', text: 'Top' }, { rid: inner.rid }] });
    await must('plugin:tray|new', { id: 'deep', menu: menu.rid });`);
  const name = (await watcher.waitLine(/^registered /)).slice('registered '.length);
  const root = await layout(name);
  let count = 0;
  let depth = 0;
  const walk = ([, , children], level) => {
    count++;
    depth = Math.max(depth, level);
    for (const child of children) walk(child, level + 1);
  };
  walk(root, 0);
  t.diagnostic(`served ${count} items, ${depth} levels deep`);
  assert.ok(depth >= 8 && depth <= 12, `served ${depth} levels deep`);
  assert.ok(count > 1000 && count <= 4097, `served ${count} items`);
  // What is served works.
  await busCall(name, '/MenuBar', `${MENU}.Event`, String(root[2][0][0]), "'clicked'", '<int32 0>', '0');
  assert.deepEqual(await nextEvent(), { menu: 'top' });
  assert.ok(app.running, app.output());
});

// ------------------------------------------------------------ focus

// The panel shows the icon's menu in a window of its own, which takes the
// focus: here the host's "opened" and "closed" events over dbusmenu, with
// another client's window taking the focus between them as the panel's menu
// would. The page hears no window:blur from it; a focus change without the
// menu still comes.
test('the panel showing the icon\'s menu sends the page no window:blur; a real focus change does', async (t) => {
  const watcher = await startWatcher(t);
  const { app, win, step } = await openRemote();
  await step(`
    window.focusHeard = [];
    for (const name of ['window:focus', 'window:blur']) {
      await __TAVERIX__.event.listen(name, (e) => window.focusHeard.push(e.event));
    }
    const menu = await must('plugin:menu|new', { items: [{ id: 'open', text: 'Open' }] });
    await must('plugin:tray|new', { id: 'main', menu: menu.rid });`);
  const name = (await watcher.waitLine(/^registered /)).slice('registered '.length);
  const run = (args) => new Promise((resolve, reject) =>
    execFile('xdotool', args, { env: process.env }, (error) => (error ? reject(error) : resolve())));
  await run(['windowfocus', '--sync', win]);
  await sleep(500);
  await step('window.focusHeard.length = 0;');

  const title = `panel-menu-${process.pid}`;
  const menuWindow = startHelper('xmessage', ['-title', title, '-geometry', '200x120+1700+0', 'menu'], { t });
  const other = await h.x.waitForWindow({ name: title });
  const hostEvent = (event) => busCall(name, '/MenuBar', `${MENU}.Event`, '0', `'${event}'`, '<int32 0>', '0');
  await busCall(name, '/MenuBar', `${MENU}.AboutToShow`, '0');
  await hostEvent('opened');
  await run(['windowfocus', '--sync', other]);
  await sleep(300);
  await run(['windowfocus', '--sync', win]);
  await hostEvent('closed');
  await sleep(1000);
  assert.deepEqual(await step('return window.focusHeard.splice(0);'), [], 'the menu sent nothing');

  // The same focus change with no menu shown is the page's news.
  await run(['windowfocus', '--sync', other]);
  await sleep(1000);
  await run(['windowfocus', '--sync', win]);
  await sleep(1000);
  assert.deepEqual(await step('return window.focusHeard.splice(0);'), ['window:blur', 'window:focus']);
  await menuWindow.stop();
  assert.ok(app.running, app.output());
});
