// Web notifications of the dashboard as native desktop notifications: the
// real app in a real window, its pages on HTTPS origins served on loopback,
// and the notify-recorder as the desktop's notification server on the test's
// private session bus (or no server at all, or one that never answers).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { x11Only } from './lib/display.mjs';
import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { DrivenPages, PAGE_HELPERS } from './lib/notify-pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const APP_ID = 'com.taverix.desktop';

// What the page's first inline script reports: the permission it reads and
// whose Notification it has.
const EARLY = 'return { permission: Notification.permission, kind: notificationKind(window.Notification) };';

// Starts the app on a driven dashboard; resolves once the page has said hello.
async function openDriven({ early = EARLY, head = '', body = '' } = {}) {
  const driven = new DrivenPages(h.web, { early });
  driven.serve(DASHBOARD_URL, { head, body });
  const app = h.launchApp();
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the app ended (${signal ?? `status ${code}`})\n${app.output()}`);
  });
  ended.catch(() => {});
  const page = await Promise.race([driven.nextPage(), ended]);
  return { app, page, driven };
}

// One more notification from the page, a marker: once the server has it,
// whatever the page sent before has been handled. Resolves with the
// notifications logged before the marker.
async function sentBefore(page, recorder, marker = 'marker') {
  await page.run(`new Notification(${JSON.stringify(marker)}); return true;`);
  const seen = await recorder.waitForSummary(marker);
  return seen.slice(0, seen.findIndex((n) => n.summary === marker));
}

// The action keys of a Notify call (its actions come as key, label pairs).
const actionKeys = (n) => n.actions.filter((_, i) => i % 2 === 0);

test('a notification from the dashboard reaches the server once, as the app, without sound', async () => {
  const recorder = await h.startRecorder();
  const { app, page } = await openDriven();
  assert.equal(await page.run('new Notification("Hi", { body: "There" }); return true;'), true);

  const [hi, ...more] = await sentBefore(page, recorder);
  assert.equal(more.length, 0, `one Notify per construction: ${JSON.stringify(more)}`);
  assert.equal(hi.app_name, 'Taverix');
  assert.equal(hi.summary, 'Hi');
  assert.equal(hi.body, 'There');
  assert.equal(hi.app_icon, APP_ID);
  assert.equal(hi.replaces_id, 0);
  assert.equal(hi.hints['desktop-entry'], APP_ID);
  assert.equal(hi.hints['suppress-sound'], true);
  assert.equal(hi.hints['sound-file'], undefined);
  assert.equal(hi.hints['sound-name'], undefined);
  assert.equal(hi.hints['image-path'] ?? hi.hints['image-data'] ?? hi.hints['image_data'], undefined);
  assert.deepEqual(actionKeys(hi), ['default'], JSON.stringify(hi.actions));
  assert.ok(app.running);
  assert.equal(app.stderr, '', app.output());
});

test('page text is escaped only for a server that reads body markup', async () => {
  // One app, three servers in turn: the app asks each new server again.
  const TEXT = { title: '<i>Tom & Jerry</i>', body: '<b>5 > 3 & "x"</b>' };
  const send = `new Notification(${JSON.stringify(TEXT.title)}, { body: ${JSON.stringify(TEXT.body)} }); return true;`;
  const cases = [
    { caps: ['body', 'actions'], body: TEXT.body },
    { caps: ['body', 'body-markup', 'actions'], body: '&lt;b&gt;5 &gt; 3 &amp; &quot;x&quot;&lt;/b&gt;' },
    { caps: [], body: TEXT.body },
  ];
  let page;
  for (const { caps, body } of cases) {
    const recorder = await h.startRecorder({ caps });
    if (!page) ({ page } = await openDriven());
    await page.run(send);
    const [shown, ...more] = await sentBefore(page, recorder);
    assert.deepEqual({ summary: shown.summary, body: shown.body, more: more.length },
                     { summary: TEXT.title, body, more: 0 }, `caps ${caps.join(',')}`);
    await recorder.stop();
  }
});

test('permission reads "default" at document start and "granted" once asked; a reload starts over', async () => {
  const { page } = await openDriven();
  // The first inline script already sees the bridge's Notification, before
  // the reply to the bridge's own question has come in.
  assert.deepEqual(page.early, { permission: 'default', kind: 'bridge' });

  const PROBE = `
    var seen = { polled: await permissionBecomes('granted') };
    var calls = [];
    seen.requested = await Notification.requestPermission(function (s) { calls.push(s); });
    await sleep(100);
    seen.callbackCalls = calls;
    seen.after = Notification.permission;
    seen.maxActions = Notification.maxActions;
    seen.kind = notificationKind(window.Notification);
    return seen;`;
  const expected = {
    polled: 'granted', requested: 'granted', callbackCalls: ['granted'], after: 'granted',
    maxActions: 0, kind: 'bridge',
  };
  assert.deepEqual(await page.run(PROBE), expected);

  const reloaded = await page.reload();
  assert.notEqual(reloaded.session, page.session);
  assert.deepEqual(reloaded.early, { permission: 'default', kind: 'bridge' });
  assert.deepEqual(await reloaded.run(PROBE), expected);
});

test('a page on a foreign origin gets the bridge but no permission and sends nothing', async () => {
  const recorder = await h.startRecorder();
  const { page, driven } = await openDriven();
  const EVIL = 'https://evil-taverix.com/x';
  driven.serve(EVIL);
  const evil = await page.navigate(EVIL);
  assert.equal(evil.href, EVIL);
  assert.deepEqual(evil.early, { permission: 'default', kind: 'bridge' });

  const seen = await evil.run(`
    var calls = [];
    var made = new Notification('evil', { body: 'from a foreign origin' });
    var out = { made: made instanceof Notification };
    out.request = await rejection(Notification.requestPermission(function (s) { calls.push(s); }));
    out.notify = await rejection(__TAVERIX__.core.invoke('plugin:notification|notify',
                                                         { options: { title: 'evil direct' } }));
    // The bridge's own question has long been answered (refused) by now.
    await __TAVERIX__.core.invoke('plugin:app|name').catch(function () {});
    await sleep(300);
    out.permission = Notification.permission;
    out.callbackCalls = calls;
    return out;`);
  assert.deepEqual(seen, {
    made: true,
    request: 'Command plugin:notification|request_permission not allowed by ACL',
    notify: 'Command plugin:notification|notify not allowed by ACL',
    permission: 'default',
    callbackCalls: [],
  });

  // Back on the service origin: a marker arrives, and nothing came before it.
  const home = await evil.navigate(DASHBOARD_URL);
  assert.deepEqual(await sentBefore(home, recorder), []);
});

test('frames inside the dashboard keep their own Notification and show nothing', async (t) => {
  const recorder = await h.startRecorder();
  // What a frame sees, and what its own Notification does when used.
  const framePage = `<!doctype html><script>
    ${PAGE_HELPERS}
    (async function () {
      var out = {
        kind: notificationKind(window.Notification),
        bridge: typeof window.__TAVERIX__,
        internals: typeof window.__TAVERIX_INTERNALS__,
      };
      try { out.sameAsTop = window.Notification === window.top.Notification; } catch (e) { out.sameAsTop = 'cross-origin'; }
      if (typeof Notification === 'function') {
        out.permission = Notification.permission;
        try {
          out.request = await Promise.race([Notification.requestPermission(), sleep(3000).then(function () { return 'no answer'; })]);
        } catch (e) { out.request = 'rejected: ' + e; }
        try { new Notification('from a frame'); out.constructed = true; } catch (e) { out.constructed = String(e); }
      }
      parent.postMessage(out, '*');
    })();
  </script>`;
  h.web.route('https://taverix.com/frame', framePage);
  h.web.route('https://eu.taverix.com/frame', framePage);
  h.web.route('https://evil-taverix.com/frame', framePage);

  const { page } = await openDriven();
  const frames = await page.run(`
    async function frame(src) {
      var f = document.createElement('iframe');
      var answer = new Promise(function (resolve) {
        addEventListener('message', function on(e) {
          if (e.source === f.contentWindow) { removeEventListener('message', on); resolve(e.data); }
        });
      });
      f.src = src;
      document.body.appendChild(f);
      return answer;
    }
    return {
      same: await frame('/frame'),
      subdomain: await frame('https://eu.taverix.com/frame'),
      foreign: await frame('https://evil-taverix.com/frame'),
      top: notificationKind(window.Notification),
    };`);
  t.diagnostic(`what frames see: ${JSON.stringify(frames)}`);
  assert.equal(frames.top, 'bridge');
  for (const name of ['same', 'subdomain', 'foreign']) {
    const frame = frames[name];
    assert.notEqual(frame.kind, 'bridge', `${name}: ${JSON.stringify(frame)}`);
    assert.notEqual(frame.kind, 'service', `${name}: ${JSON.stringify(frame)}`);
    assert.equal(frame.bridge, 'undefined', name);
    assert.equal(frame.internals, 'undefined', name);
    assert.notEqual(frame.sameAsTop, true, name);
  }
  // Whatever the engine gives frames, none of it reaches the desktop.
  assert.deepEqual(await sentBefore(page, recorder), []);
});

// The page's next command after a notification, timed in the page: right
// after the construction, and again once the notification worker is surely
// inside its call to the server.
const NEXT_COMMAND = `
  async function timed() {
    var t0 = performance.now();
    var name = await __TAVERIX__.core.invoke('plugin:app|name');
    return { name: name, ms: performance.now() - t0 };
  }
  new Notification('first', { body: 'into the void' });
  var right = await timed();
  for (var i = 0; i < 5; i++) new Notification('queued ' + i);
  await sleep(300);
  var later = await timed();
  return { name: right.name + '/' + later.name, rightAfterMs: right.ms, laterMs: later.ms };`;

for (const server of ['none', 'never-answer']) {
  test(`with ${server === 'none' ? 'no notification server' : 'a server that never answers'} the page's next command still answers`,
    async (t) => {
      const recorder = server === 'none' ? undefined : await h.startRecorder({ neverAnswer: true });
      const { app, page } = await openDriven();
      const seen = await page.run(NEXT_COMMAND);
      t.diagnostic(`next command after a notification (${server}): ${seen.rightAfterMs.toFixed(2)} ms right after, ` +
                   `${seen.laterMs.toFixed(2)} ms while the worker waits`);
      assert.equal(seen.name, 'Taverix/Taverix');
      // A sanity bound only: a blocked main thread would take the server's
      // whole 25 s timeout.
      assert.ok(seen.rightAfterMs < 5000 && seen.laterMs < 5000, JSON.stringify(seen));
      if (recorder) {
        // The worker is held in the first call; the rest wait behind it.
        assert.deepEqual((await recorder.waitFor(1)).map((n) => n.summary), ['first']);
      }
      await sleep(500);
      assert.ok(app.running, app.output());
      assert.equal(await page.run('return notificationKind(window.Notification);'), 'bridge');

      // And it still ends normally, the worker's call unanswered or not.
      await h.x.close(await h.x.waitForWindow({ pid: app.pid }));
      assert.deepEqual(await app.waitExit(20000), { code: 0, signal: null }, app.output());
      assert.equal(app.stderr, '', app.output());
    });
}

test('a burst of 1,000 constructions gives 1,000 Notify calls, in order', async () => {
  const recorder = await h.startRecorder();
  const { app, page } = await openDriven();
  await page.run('for (var i = 0; i < 1000; i++) new Notification("n" + i, { body: String(i) }); return true;');
  await recorder.waitFor(1000, 120000);
  const sent = await sentBefore(page, recorder, 'end');
  assert.equal(sent.length, 1000);
  const outOfOrder = sent.findIndex((n, i) => n.summary !== `n${i}` || n.body !== String(i));
  assert.equal(outOfOrder, -1, `first out of place at ${outOfOrder}: ${JSON.stringify(sent[outOfOrder])}`);
  assert.ok(app.running, app.output());
});

// Page text as the page has it, and as the server should get it: D-Bus text
// is UTF-8, so what cannot be encoded comes out as U+FFFD.
const TEXTS = [
  { name: 'empty', page: "''", shown: '' },
  { name: 'non-ASCII and emoji', page: "'\u{1F514} ünïcødé שלום'", shown: '\u{1F514} ünïcødé שלום' },
  { name: 'line breaks and tabs', page: "'one\\ntwo\\tthree'", shown: 'one\ntwo\tthree' },
  { name: 'a NUL character', page: "'x\\u0000y'", shown: 'x\uFFFDy' },
  { name: 'a long body', page: "'y'.repeat(200000)", shown: 'y'.repeat(200000) },
];

test('page text of every kind reaches the server as text', async () => {
  const recorder = await h.startRecorder();
  const { page } = await openDriven();
  const list = `[${TEXTS.map((c) => c.page).join(', ')}]`;
  await page.run(`${list}.forEach(function (t, i) { new Notification('t' + i + ':' + t.slice(0, 40), { body: t }); }); return true;`);
  const shown = await sentBefore(page, recorder);
  assert.equal(shown.length, TEXTS.length, JSON.stringify(shown.map((n) => n.summary)));
  TEXTS.forEach(({ name, shown: text }, i) => {
    assert.equal(shown[i].summary, `t${i}:${text.slice(0, 40)}`, name);
    assert.equal(shown[i].body, text, name);
  });
});

// The page's JSON escapes a lone surrogate as \ud800, which is not valid
// Unicode; the notification must not be lost for it. A web app that cuts a
// message preview to a length in UTF-16 units can split an emoji this way.
test('a title or body with a lone surrogate is still shown', async () => {
  const recorder = await h.startRecorder();
  const { page } = await openDriven();
  const error = await page.run(`
    new Notification('cut \\uD83D', { body: '\\uDD14 cut' });
    return rejection(__TAVERIX__.core.invoke('plugin:notification|notify', { options: { title: 'direct \\uD83D' } }));`);
  const shown = await sentBefore(page, recorder);
  assert.deepEqual(shown.map((n) => [n.summary, n.body]),
                   [['cut \uFFFD', '\uFFFD cut'], ['direct \uFFFD', '']], `direct call: ${JSON.stringify(error)}`);
});

test('malformed notify calls are refused with a clear error, and nothing is shown', async () => {
  const recorder = await h.startRecorder();
  const { app, page } = await openDriven();
  const seen = await page.run(`
    var out = {};
    // The bridge passes a body of the wrong type on as it is; the
    // constructor still returns normally.
    try { var made = new Notification('x', { body: 5 }); out.constructed = made.body; } catch (e) { out.constructed = String(e); }
    // Called without new: sent all the same, then the field stores throw.
    try { Notification('called'); out.withoutNew = 'no error'; } catch (e) { out.withoutNew = e.name; }
    var invoke = __TAVERIX__.core.invoke;
    var calls = {
      numberBody: { options: { title: 'x', body: 5 } },
      objectTitle: { options: { title: {} } },
      textOptions: { options: 'text' },
      noOptions: {},
      badSilent: { options: { title: 'x', silent: 'yes' } },
    };
    for (var name in calls) out[name] = await rejection(invoke('plugin:notification|notify', calls[name]));
    out.unknownCommand = await rejection(invoke('plugin:notification|nope'));
    return out;`);
  assert.equal(seen.constructed, 5);
  assert.equal(seen.withoutNew, 'TypeError');
  const expected = {
    numberBody: /^invalid args `options` for command `notify`: .*`body`.*a string.*a number \(5\)/,
    objectTitle: /^invalid args `options` for command `notify`: .*`title`.*a string.*an object/,
    textOptions: /^invalid args `options` for command `notify`: .*object.*a string/,
    noOptions: /^invalid args `options` for command `notify`: .*required/,
    badSilent: /^invalid args `options` for command `notify`: .*`silent`.*a boolean.*a string/,
    unknownCommand: /^Command plugin:notification\|nope not (allowed by ACL|found)$/,
  };
  for (const [name, pattern] of Object.entries(expected)) {
    assert.equal(typeof seen[name], 'string', `${name} should reject: ${JSON.stringify(seen[name])}`);
    assert.match(seen[name], pattern, name);
  }
  assert.deepEqual((await sentBefore(page, recorder)).map((n) => n.summary), ['called'],
                   'nothing shown but the call without new');
  assert.ok(app.running, app.output());
});

test('closing the window in the middle of a burst ends the app with status 0', async () => {
  const recorder = await h.startRecorder();
  const { app, page } = await openDriven();
  await page.run('for (var i = 0; i < 500; i++) new Notification("c" + i); return true;');
  await h.x.close(await h.x.waitForWindow({ pid: app.pid }));
  assert.deepEqual(await app.waitExit(20000), { code: 0, signal: null }, app.output());
  assert.equal(app.stderr, '', app.output());
  // What was shown before the end is the start of the burst, in order.
  const shown = recorder.notifications().map((n) => n.summary);
  assert.deepEqual(shown, shown.map((_, i) => `c${i}`));
});

test('a click on a notification brings the hidden window back and tells the page nothing',
     x11Only('the test hides the window by unmapping it, which only X lets one client do to another (wayland.test.mjs has the click there)'), async () => {
  await h.startRecorder({ invokeDefaultAfterMs: 1500 });
  const { app, page } = await openDriven();
  const win = await h.x.waitForWindow({ pid: app.pid });
  // No window manager runs on the test's X server, so hide the window the
  // way one iconifies it: unmapped.
  await promisify(execFile)('xdotool', ['windowunmap', '--sync', win]);
  await h.x.waitForNoWindow({ pid: app.pid });

  const events = await page.run(`
    var fired = [];
    var n = new Notification('click me');
    ['onclick', 'onshow', 'onclose', 'onerror'].forEach(function (k) { n[k] = function () { fired.push(k); }; });
    await sleep(4000);
    return fired;`);
  assert.equal(await h.x.waitForWindow({ pid: app.pid }), win, 'the click mapped the window again');
  assert.deepEqual(events, []);
  assert.ok(app.running, app.output());
});
