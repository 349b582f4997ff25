// What a screen reader and a keyboard user get, in the real app: the
// accessibility bus on the test's session bus, the app's tree read over
// AT-SPI (lib/atspi.mjs), keys typed through XTEST. The application's name,
// the page focused when the window opens, a Tab cycle through the page with
// no unnamed stop, the menus' access keys and accelerators, the focus back
// on the page after a menu, the selection and focus that F10 and the arrows
// give the items of the default menubar and of one the page set, the reload
// bar, and the device question as an alert with Deny as its default.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  ACCESSIBLE_ENV, accessibleApps, accessibleTree, eventually, findAll, startAccessibilityBus,
  waitForAccessibleApp, watchAccessible,
} from './lib/atspi.mjs';
import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();

const TITLE = 'Accessible dashboard';
const PAGE_BODY = `<h1>Dashboard</h1>
  <button>Refresh</button> <a href="#reports">Reports</a>
  <label>Search <input id="search"></label>`;
// What Tab reaches in the page, in order.
const STOPS = ['Refresh', 'Reports', 'Search'];

// The page view: the web view's object, named by the page's title.
const isPageView = (pid) => (o) => o.pid === pid && o.name === TITLE && o.role !== 'frame';
const isFocus = (o) => o.event === 'object:state-changed:focused';

// The accessibility bus, a listener for focus events, and the app on a
// dashboard of a heading, a button, a link and a labelled field.
async function openAccessibleDashboard(t, { env = {}, probe = 'return document.title;' } = {}) {
  await startAccessibilityBus({ t });
  const watch = await watchAccessible({ t });
  const { app, win, seen } = await h.openDashboard(
    probePage({ report: 'page', title: TITLE, probe, body: PAGE_BODY }),
    { report: 'page', env: { ...ACCESSIBLE_ENV, ...env } });
  const tree = await waitForAccessibleApp(app.pid);
  return { app, win, seen, watch, tree };
}

// Where the focus goes with each of `keys` typed into the window, one by
// one: the first focus event heard after each.
async function focusAfter(watch, win, keys) {
  const heard = [];
  for (const key of keys) {
    watch.skip();
    await h.x.key(win, key);
    heard.push(await watch.next(isFocus));
  }
  return heard;
}

test('the app, its page and its menus as a screen reader reads them; Tab and Escape keep to the page', async (t) => {
  const { app, win, watch, tree } = await openAccessibleDashboard(t);

  // The application is named as people know it, and so is its window.
  assert.deepEqual((await accessibleApps()).filter((a) => a.pid === app.pid), [{ name: 'Taverix', pid: app.pid }]);
  assert.equal(tree.name, 'Taverix');
  const [frame] = tree.children;
  assert.equal(frame.role, 'frame');
  assert.equal(frame.name, 'Taverix');

  // The window opens with the focus on the page: the web view, named by
  // the page's title (the window's until the page has one), with the states
  // of a widget that has the focus.
  const opened = await watch.next((o) => isFocus(o) && o.pid === app.pid);
  assert.equal(opened.role, 'filler');
  assert.ok([TITLE, 'Taverix'].includes(opened.name), JSON.stringify(opened));
  for (const state of ['focusable', 'focused', 'showing', 'visible'])
    assert.ok(opened.states.includes(state), `the page view is ${state}: ${JSON.stringify(opened.states)}`);
  const [view] = await eventually(() => accessibleTree(app.pid).then((root) => findAll(root, isPageView(app.pid))),
    (found) => found.length === 1, { what: 'the web view named by the page\'s title' });
  // The page's own content hangs below it, whole, in the engine's document:
  // the view's role is the engine's own (a filler, as GNOME Web's views
  // are), so a screen reader finds one document, not a second around it.
  const documents = findAll(view, (o) => o.role === 'document web');
  assert.equal(documents.length, 1, JSON.stringify(documents.map((o) => o.name)));
  const [document] = documents;
  assert.equal(document?.name, TITLE);
  assert.deepEqual(findAll(document, (o) => o.role === 'heading').map((o) => [o.name, o.attributes?.level]),
    [['Dashboard', '1']]);

  // Tab and Shift+Tab go round the page: every stop is named (the page
  // itself between the last and the first), none is an unnamed wrapper.
  const forward = await focusAfter(watch, win, ['Tab', 'Tab', 'Tab', 'Tab', 'Tab']);
  const backward = await focusAfter(watch, win, ['shift+Tab', 'shift+Tab', 'shift+Tab']);
  for (const stop of [...forward, ...backward])
    assert.notEqual(stop.name, '', `an unnamed stop: ${JSON.stringify(stop)}`);
  const names = (stops) => stops.map((o) => o.name);
  assert.deepEqual(names(forward), [...STOPS, TITLE, STOPS[0]]);
  assert.deepEqual(names(backward), [TITLE, STOPS[2], STOPS[1]]);

  // The six menus, each with an access key (Alt+letter), and every item's
  // access key and accelerator, the items out of use ("Services", "Hide
  // Others") included, and the shell's own entry in Help. A key binding
  // reads "mnemonic;path;accelerator".
  const menubar = findAll(frame, (o) => o.role === 'menu bar')[0];
  const menus = menubar.children.map((menu) => [menu.name, menu.keys?.[0]]);
  assert.deepEqual(menus, [
    ['Taverix', '<Alt>t;<Alt>t;'], ['File', '<Alt>f;<Alt>f;'], ['Edit', '<Alt>e;<Alt>e;'],
    ['View', '<Alt>v;<Alt>v;'], ['Window', '<Alt>w;<Alt>w;'], ['Help', '<Alt>h;<Alt>h;'],
  ]);
  const items = Object.fromEntries(menubar.children.map((menu) => [menu.name,
    menu.children.filter((o) => o.role === 'menu item').map((o) => [o.name, o.keys?.[0], o.states.includes('enabled')])]));
  assert.deepEqual(items, {
    Taverix: [
      ['About Taverix', 'a;<Alt>t:a;', true], ['Services', 's;<Alt>t:s;', false],
      ['Hide Taverix', 'h;<Alt>t:h;<Primary>h', true], ['Hide Others', 'o;<Alt>t:o;<Primary><Alt>h', false],
      ['Quit Taverix', 'q;<Alt>t:q;<Primary>q', true],
    ],
    File: [['Close Window', 'l;<Alt>f:l;<Primary>w', true]],
    Edit: [
      ['Undo', 'u;<Alt>e:u;<Primary>z', true], ['Redo', 'r;<Alt>e:r;<Primary><Shift>z', true],
      ['Cut', 't;<Alt>e:t;<Primary>x', true], ['Copy', 'c;<Alt>e:c;<Primary>c', true],
      ['Paste', 'p;<Alt>e:p;<Primary>v', true], ['Select All', 'a;<Alt>e:a;<Primary>a', true],
    ],
    View: [['Toggle Full Screen', 'f;<Alt>v:f;F11', true]],
    Window: [
      ['Minimize', 'm;<Alt>w:m;<Primary>m', true], ['Zoom', 'z;<Alt>w:z;', true],
      ['Close Window', 'l;<Alt>w:l;<Primary>w', true],
    ],
    Help: [['Keyboard Shortcuts', 'k;<Alt>h:k;<Primary>question', true]],
  });

  // An access key opens its menu; Escape twice closes it and the focus is
  // back on the page.
  const [edit] = await focusAfter(watch, win, ['alt+e']);
  assert.deepEqual([edit.role, edit.name], ['menu', 'Edit']);
  watch.skip();
  await h.x.key(win, 'Escape', 'Escape');
  const back = await watch.next((o) => isFocus(o) && o.role !== 'menu item' && o.role !== 'menu');
  assert.ok(isPageView(app.pid)(back) && back.states.includes('focused'), `the focus after the menu: ${JSON.stringify(back)}`);

  // The reload bar, hidden until the page keeps crashing, is a notification
  // named by what it says, with its button named.
  const [bar] = findAll(frame, (o) => o.role === 'notification');
  assert.match(bar?.name ?? '', /^The page stopped working several times in a row/);
  assert.ok(!bar.states.includes('showing'), 'hidden while the page works');
  assert.deepEqual(findAll(bar, (o) => o.role === 'push button' && o.states.includes('visible')).map((o) => o.name),
    ['Reload']);
});

// What F10, Down, Right, Left twice and Escape twice do in a menubar: the
// object each key selects, and the menu (or the menubar) whose selection
// changes with it. The last submenu is reached by Left from the first.
const MENU_WALK = (last, lastItem) => [
  ['F10', ['menu', 'Taverix'], ['menu bar', '']],
  ['Down', ['menu item', 'About Taverix'], ['menu', 'Taverix']],
  ['Right', ['menu item', 'Close Window'], ['menu', 'File']],
  ['Left', ['menu item', 'About Taverix'], ['menu', 'Taverix']],
  ['Left', ['menu item', lastItem], ['menu', last]],
];
const PAGE_MENU = `
  const menu = await __TAVERIX__.core.invoke('plugin:menu|create_default', {});
  await __TAVERIX__.core.invoke('plugin:menu|append', { rid: menu.rid, items: [
    { kind: 'submenu', id: 'demo', text: 'Demo', items: [
      { id: 'notify', text: 'Send a notification', accelerator: 'Ctrl+Shift+N' }] }] });
  await __TAVERIX__.core.invoke('plugin:menu|set_as_app_menu', { rid: menu.rid });
  return document.title;`;

// Each key's item is selected, its menu's selection changes and then it has
// the focus, with the focused state, as a screen reader needs to say it:
// in the default menubar, and in one the page set, which replaces the
// default one after the window was read. Nothing reads the tree before the
// keys, which would make the accessibles a screen reader has not asked for.
for (const { name, probe, walk } of [
  { name: 'the default menubar', probe: 'return document.title;', walk: MENU_WALK('Help', 'Keyboard Shortcuts') },
  { name: 'a menubar the page set', probe: PAGE_MENU, walk: MENU_WALK('Demo', 'Send a notification') },
]) {
  test(`${name}: each key of F10, Down, Right, Left and Escape selects and focuses an item a screen reader can say`, async (t) => {
    await startAccessibilityBus({ t });
    const watch = await watchAccessible({
      t, also: ['object:state-changed:selected', 'object:selection-changed', 'object:children-changed:remove'],
    });
    const { app, win } = await h.openDashboard(probePage({ report: 'page', title: TITLE, probe, body: PAGE_BODY }),
      { report: 'page', env: ACCESSIBLE_ENV });
    const ours = (match) => (o) => o.pid === app.pid && match(o);
    // The page's menubar has replaced the default one once that one lets
    // its menus go (the new one is placed in the same turn).
    if (probe === PAGE_MENU)
      await watch.next(ours((o) => o.event === 'object:children-changed:remove' && o.role === 'menu bar'));

    for (const [key, [role, itemName], [menuRole, menuName]] of walk) {
      watch.skip();
      const from = watch.events().length;
      await h.x.key(win, key);
      const what = `${key} in ${name}`;
      const isItem = (o) => o.role === role && o.name === itemName;
      const focus = await watch.next(ours((o) => isFocus(o) && isItem(o)));
      for (const state of ['focused', 'selected', 'showing'])
        assert.ok(focus.states.includes(state), `${what}: ${itemName} is ${state}: ${JSON.stringify(focus.states)}`);
      const heard = watch.events().slice(from).filter((o) => o.pid === app.pid);
      const before = heard.slice(0, heard.findIndex((o) => isFocus(o) && isItem(o)));
      const seen = JSON.stringify(before.map((o) => [o.event, o.detail1, o.role, o.name]));
      assert.ok(before.some((o) => o.event === 'object:state-changed:selected' && o.detail1 === 1 && isItem(o)),
        `${what}: ${itemName} says it is selected before its focus; heard ${seen}`);
      assert.ok(before.some((o) => o.event === 'object:selection-changed' && o.role === menuRole && o.name === menuName),
        `${what}: the selection of ${menuRole} ${JSON.stringify(menuName)} changes; heard ${seen}`);
    }

    // Escape twice closes the menus, and the page has the focus again.
    watch.skip();
    await h.x.key(win, 'Escape', 'Escape');
    const back = await watch.next(ours((o) => isFocus(o) && o.role !== 'menu item' && o.role !== 'menu'));
    assert.ok(isPageView(app.pid)(back) && back.states.includes('focused'), `the focus after the menu: ${JSON.stringify(back)}`);
  });
}

test('the device question is an alert named for what it asks, Deny its default; then the page has the focus', async (t) => {
  const geoclue = startHelper(process.env.TAVERIX_FAKE_GEOCLUE, ['47.3769', '8.5417'], { t, name: 'fake-geoclue' });
  await geoclue.ready();
  const { app, watch } = await openAccessibleDashboard(t, {
    env: { DBUS_SYSTEM_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS },
    probe: `navigator.geolocation.getCurrentPosition(() => report('located', 'allowed'), (e) => report('located', e.code));
      return document.title;`,
  });

  const dialogWindow = await h.x.waitForWindow({ name: '^Device access$', timeoutMs: 30000 });
  const alert = await eventually(() => accessibleTree(app.pid),
    (root) => findAll(root, (o) => o.role === 'alert').length > 0, { what: 'the device question' })
    .then((root) => findAll(root, (o) => o.role === 'alert')[0]);
  assert.equal(alert.name, 'Device access');
  assert.equal(alert.description, 'https://taverix.com wants to use your location');
  const buttons = findAll(alert, (o) => o.role === 'push button' && o.states.includes('visible'));
  assert.deepEqual(buttons.map((o) => o.name).sort(), ['Allow', 'Deny']);
  const deny = buttons.find((o) => o.name === 'Deny');
  assert.ok(deny.states.includes('is-default'), `Deny is the default: ${JSON.stringify(deny.states)}`);
  assert.ok(deny.states.includes('focused'), `Deny has the focus: ${JSON.stringify(deny.states)}`);

  // Escape closes it unanswered; the page is refused and has the focus again.
  await h.x.key(dialogWindow, 'Escape');
  assert.equal(await h.web.waitForReport('located', 30000), 1);
  const back = await watch.next((o) => isFocus(o) && isPageView(app.pid)(o));
  assert.ok(back.states.includes('focused'), JSON.stringify(back));
});
