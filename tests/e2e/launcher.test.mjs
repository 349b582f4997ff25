// The unread badge on the app's launcher icon, as a dock sees it: pages set
// it with the Badging API (navigator.setAppBadge, navigator.clearAppBadge)
// and the fake dock (tools/fake-dock.c) prints the LauncherEntry Update
// signals it hears. The badge belongs to the app (it stays across reloads and
// navigations); a dock that starts later learns it; foreign origins and
// frames are refused and send nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { busCall, parseGVariant } from './lib/dbus.mjs';
import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';

const h = useHarness();
const APP_URI = 'application://com.taverix.desktop.desktop';
const DASHBOARD = 'https://taverix.com/dashboard';

// The fake dock. nextUpdate() resolves with the next Update it heard:
// { sender, path, uri, properties }.
async function startDock(t) {
  const dock = startHelper(process.env.TAVERIX_FAKE_DOCK, [], { t, name: 'TAVERIX_FAKE_DOCK (the fake dock)' });
  await dock.ready();
  const nextUpdate = async (waitMs = 10000) => {
    const line = await dock.waitLine(/^update /, { waitMs, take: 'through' });
    const [, sender, path, uri, text] = /^update (\S+) (\S+) (\S+) (.*)$/.exec(line);
    return { sender, path, uri, properties: parseGVariant(text) };
  };
  return { nextUpdate };
}

// The whole state a launcher update carries.
const state = ({ count = 0, countVisible = false, urgent = false, progress = 0, progressVisible = false } = {}) => ({
  progress, 'progress-visible': progressVisible, count, 'count-visible': countVisible, urgent,
});

async function openApp({ pages, url = DASHBOARD }) {
  h.launchApp();
  const page = await pages.nextPage();
  assert.equal(page.href, url);
  return page;
}

test('a count, a flag and clearing reach the dock; the badge stays across a reload and a navigation', async (t) => {
  const dock = await startDock(t);
  const pages = new DrivenPages(h.web);
  pages.serve(DASHBOARD);
  pages.serve('https://eu.taverix.com/inbox');
  let page = await openApp({ pages });
  // The app tells the dock it is there, with nothing on its icon.
  const first = await dock.nextUpdate();
  assert.equal(first.uri, APP_URI);
  assert.equal(first.path, '/com/taverix/desktop/LauncherEntry');
  assert.deepEqual(first.properties, state());

  const STEPS = [
    { code: 'return navigator.setAppBadge(5);', badge: { count: 5, countVisible: true } },
    { code: 'return navigator.setAppBadge();', badge: { count: 0, countVisible: true } }, // a flag
    { code: 'return navigator.setAppBadge(0);', badge: {} },
    { code: 'return navigator.setAppBadge(12.9);', badge: { count: 12, countVisible: true } },
    { code: 'return navigator.clearAppBadge();', badge: {} },
    { code: `return navigator.setAppBadge(${2 ** 53 - 1});`, badge: { count: 2 ** 53 - 1, countVisible: true } },
    { code: 'return navigator.setAppBadge(3);', badge: { count: 3, countVisible: true } },
  ];
  for (const { code, badge } of STEPS) {
    assert.equal(await page.run(code), null, code); // resolves with undefined
    const update = await dock.nextUpdate();
    assert.deepEqual(update.properties, state(badge), code);
  }

  // Bad values reject with a TypeError, as the Badging API says, and send
  // nothing; so does a hand-made call with arguments the shell refuses.
  const refused = await page.run(`
    const out = [];
    for (const value of [-1, NaN, Infinity, 2 ** 53, 'many', {}]) {
      out.push(await rejection(navigator.setAppBadge(value)));
    }
    for (const args of [{ count: 'x' }, { count: -3 }, { count: 1.5 }, {}]) {
      out.push(await rejection(__TAVERIX_INTERNALS__.invoke('shell:badge', args)));
    }
    return out;`);
  assert.deepEqual(refused.slice(0, 6).map((r) => r.split(':')[0]), Array(6).fill('TypeError'), JSON.stringify(refused));
  assert.deepEqual(refused.slice(6), [
    'invalid args `count` for command `shell:badge`: expected an integer or null',
    `invalid args \`count\` for command \`shell:badge\`: must be between 0 and ${2 ** 53 - 1}`,
    'invalid args `count` for command `shell:badge`: expected an integer or null',
    'invalid args `count` for command `shell:badge`: missing',
  ]);

  // A reload and a navigation to another of the service's origins: the
  // badge is the app's, so the entry still holds it, and the next update
  // the dock hears is the page's clearing it.
  page = await page.reload();
  page = await page.navigate('https://eu.taverix.com/inbox');
  assert.equal(page.href, 'https://eu.taverix.com/inbox');
  const [queried] = await busCall(first.sender, first.path, 'com.canonical.Unity.LauncherEntry.Query');
  assert.deepEqual(queried, state({ count: 3, countVisible: true }));

  await page.run('return navigator.clearAppBadge();');
  assert.deepEqual((await dock.nextUpdate()).properties, state());
});

test('a dock that starts later learns the badge: the app sends it again, and answers Query', async (t) => {
  const pages = new DrivenPages(h.web);
  pages.serve(DASHBOARD);
  const page = await openApp({ pages });
  assert.equal(await page.run('return navigator.setAppBadge(42);'), null);

  const dock = await startDock(t);
  const update = await dock.nextUpdate();
  assert.equal(update.uri, APP_URI);
  assert.deepEqual(update.properties, state({ count: 42, countVisible: true }));
  const [queried] = await busCall(update.sender, update.path, 'com.canonical.Unity.LauncherEntry.Query');
  assert.deepEqual(queried, state({ count: 42, countVisible: true }));
});

test('foreign origins and frames are refused with NotAllowedError and send nothing', async (t) => {
  const dock = await startDock(t);
  const pages = new DrivenPages(h.web);
  // A frame of the service's own origin and one of a foreign origin.
  pages.serve(DASHBOARD, {
    body: '<iframe src="https://eu.taverix.com/frame"></iframe><iframe src="https://foreign.example/frame"></iframe>',
  });
  pages.serve('https://eu.taverix.com/frame');
  pages.serve('https://foreign.example/frame');
  pages.serve('https://foreign.example/page');
  pages.serve('https://evil-taverix.com/page');
  pages.serve('https://eu.taverix.com/inbox');
  h.launchApp();
  const loads = [await pages.nextPage(), await pages.nextPage(), await pages.nextPage()];
  const byHref = Object.fromEntries(loads.map((load) => [load.href, load]));
  const main = byHref[DASHBOARD];
  await dock.nextUpdate(); // the app's first word to the dock

  const TRY = `
    const out = {};
    for (const [name, run] of [['set', () => navigator.setAppBadge(9)], ['flag', () => navigator.setAppBadge()],
                               ['clear', () => navigator.clearAppBadge()]]) {
      try { await run(); out[name] = 'resolved'; } catch (e) { out[name] = e.name; }
    }
    return out;`;
  const NOT_ALLOWED = { set: 'NotAllowedError', flag: 'NotAllowedError', clear: 'NotAllowedError' };
  for (const frame of ['https://eu.taverix.com/frame', 'https://foreign.example/frame']) {
    assert.deepEqual(await byHref[frame].run(TRY), NOT_ALLOWED, frame);
  }
  // A frame of an origin the grant admits, calling the channel by hand: the
  // shell sees that it is not the main frame's origin.
  assert.deepEqual(await byHref['https://eu.taverix.com/frame'].run(`
    const response = await fetch('taverix-ipc://localhost/' + encodeURIComponent('shell:badge'),
                                 { method: 'POST', body: JSON.stringify({ count: 9 }) });
    return [response.status, await response.text()];`), [403, 'Command shell:badge not allowed by ACL']);
  // Main frames of foreign origins, one a look-alike of the service's.
  let page = main;
  for (const url of ['https://foreign.example/page', 'https://evil-taverix.com/page']) {
    page = await page.navigate(url);
    assert.equal(page.href, url);
    assert.deepEqual(await page.run(TRY), NOT_ALLOWED, url);
  }
  // The next thing the dock hears is the service's own page's badge.
  page = await page.navigate('https://eu.taverix.com/inbox');
  assert.equal(await page.run('return navigator.setAppBadge(1);'), null);
  assert.deepEqual((await dock.nextUpdate()).properties, state({ count: 1, countVisible: true }));
});
