// The main window as a user and a page see it: one centred window titled
// "Taverix" holding a 1240x840 web view, the app's document-start scripts in
// every main-frame document and in no iframe, a window title that pages
// cannot change, page dialogs that show nothing, no new windows, and website
// data that outlives the process.
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { test } from 'node:test';

import { onWayland, x11Only } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';
import { probePage, REPORT_FUNCTION } from './lib/pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const SIZE_PROBE = 'return { innerWidth, innerHeight, href: location.href };';

test('start-up opens one centred window titled Taverix with a 1240x840 web view', async () => {
  const { app, win, seen } = await h.openDashboard(
    probePage({
      report: 'size',
      probe: SIZE_PROBE,
      body: `<h1 style="color: #0b5">Taverix test dashboard</h1>
             <p>Served by the end-to-end test server.</p>
             <script>
               addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(
                 () => report('painted', true))));
             </script>`,
    }),
    { report: 'size' });

  assert.equal(seen.href, 'https://taverix.com/dashboard');
  assert.deepEqual([seen.innerWidth, seen.innerHeight], [1240, 840]);

  assert.deepEqual(await h.x.visibleWindows({ pid: app.pid }), [win]);
  assert.deepEqual(await h.x.visibleWindows(), [win], 'no other window on the screen');
  assert.equal(await h.x.focusedWindow(), win, 'the window has the keyboard focus');

  const props = await h.x.properties(win);
  assert.equal(props.title, 'Taverix');
  assert.equal(props.pid, app.pid);

  // The window is the web view plus whatever the window adds inside it (the
  // menubar); the minimum is 940x620 of web view plus the same addition.
  const frame = await h.x.geometry(win);
  assert.equal(frame.width, 1240);
  const chrome = frame.height - seen.innerHeight;
  assert.ok(chrome >= 0 && chrome < 100, `window ${frame.height} high for an 840 view`);
  await h.web.waitForReport('painted');
  const shot = await h.x.screenshot(win, h.artifact(onWayland ? 'taverix-window-wayland.png' : 'taverix-window.png'));
  console.log(`screenshot of the main window: ${shot}`);
  // A Wayland compositor places the window itself and reports no minimum
  // size; the rest holds on both.
  if (onWayland) return;
  assert.deepEqual(props.minSize, { width: 940, height: 620 + chrome }, props.raw);

  const screen = await h.x.rootSize();
  const near = (actual, expected, what) =>
    assert.ok(Math.abs(actual - expected) <= 2, `${what}: ${actual}, expected about ${expected}`);
  near(frame.x, (screen.width - frame.width) / 2, 'x');
  near(frame.y, (screen.height - frame.height) / 2, 'y');

  copyFileSync(shot, '/tmp/taverix-window.png');
});

test('document-start scripts run before the page, in every main-frame document, in no iframe', async () => {
  const bridgeProbe = `
    const bridge = window.__TAVERIX__;
    const internals = window.__TAVERIX_INTERNALS__;
    return {
      bridge: typeof bridge,
      invoke: typeof (bridge && bridge.core && bridge.core.invoke),
      notificationModule: typeof (bridge && bridge.notification),
      inApp: internals ? internals.inApp : 'no internals',
      framed: window.top !== window,
    };`;
  const frameProbe = `return {
    bridge: '__TAVERIX__' in window,
    internals: '__TAVERIX_INTERNALS__' in window,
    framed: window.top !== window,
    parentHasBridge: typeof window.parent.__TAVERIX__,
  };`;
  // The dashboard embeds a same-origin frame; once both have reported, it
  // follows a link to a second page of the service.
  h.web.route('https://taverix.com/frame', probePage({
    report: 'frame',
    probe: frameProbe,
    body: `<script>probeReported.then(() => parent.postMessage('frame-reported', '*'));</script>`,
  }));
  h.web.route('https://taverix.com/second', probePage({ report: 'second', probe: bridgeProbe }));
  const dashboard = probePage({
    report: 'first',
    probe: bridgeProbe,
    body: `<iframe src="/frame"></iframe><a id="next" href="/second">next</a>
      <script>
        addEventListener('message', (event) => {
          if (event.data === 'frame-reported') probeReported.then(() => document.getElementById('next').click());
        });
      </script>`,
  });
  const { app } = await h.openDashboard(dashboard);

  const expected = { bridge: 'object', invoke: 'function', notificationModule: 'object', inApp: true, framed: false };
  assert.deepEqual(await h.web.waitForReport('first'), expected, app.output());
  assert.deepEqual(await h.web.waitForReport('frame'), {
    bridge: false, internals: false, framed: true, parentHasBridge: 'object',
  });
  assert.deepEqual(await h.web.waitForReport('second'), expected, 'after following a link');
});

test('the page title does not change the window title', async () => {
  const { win, seen } = await h.openDashboard(
    probePage({
      report: 'titled',
      title: 'Other',
      probe: `await new Promise((r) => setTimeout(r, 100));
              const before = document.title;
              document.title = 'Changed by script';
              await new Promise((r) => setTimeout(r, 300));
              return { before, after: document.title };`,
    }),
    { report: 'titled' });
  assert.deepEqual(seen, { before: 'Other', after: 'Changed by script' });

  // Give a title change time to reach the X server before reading it.
  await sleep(300);
  const props = await h.x.properties(win);
  assert.equal(props.title, 'Taverix');
  if (!onWayland) assert.equal(props.wmName, 'Taverix');
});

test('alert, confirm and prompt show nothing and answer at once', async () => {
  const { app, seen } = await h.openDashboard(
    probePage({
      report: 'dialogs',
      probe: `
        const timed = (call) => { const t0 = Date.now(); const value = call(); return [value, Date.now() - t0]; };
        const [alerted, alertMs] = timed(() => alert('hello'));
        const [confirmed, confirmMs] = timed(() => confirm('sure?'));
        const [prompted, promptMs] = timed(() => prompt('name?', 'a default'));
        const [bare] = timed(() => prompt());
        return { alerted: alerted === undefined ? 'undefined' : alerted, alertMs,
                 confirmed, confirmMs, prompted, promptMs, bare };`,
    }),
    { report: 'dialogs' });

  assert.equal(seen.alerted, 'undefined');
  assert.equal(seen.confirmed, false);
  assert.equal(seen.prompted, null, 'prompt with a default value still yields null');
  assert.equal(seen.bare, null);
  // A sanity bound only: a shown dialog would block until someone closed it.
  for (const key of ['alertMs', 'confirmMs', 'promptMs']) assert.ok(seen[key] < 1000, `${key} = ${seen[key]}`);
  assert.equal((await h.x.visibleWindows({ pid: app.pid })).length, 1, 'no dialog window');
});

test('a new-window link and window.open open nothing',
     x11Only('the clicks need a pointer, which the headless compositor lacks'), async () => {
  const page = `<!doctype html><html><head><meta charset="utf-8"><title>popups</title>
    <style>
      body { margin: 0 }
      #link, #open { position: absolute; top: 40px; width: 400px; height: 200px; display: block; font-size: 40px }
      #link { left: 40px } #open { left: 600px }
    </style></head>
    <body>
      <a id="link" target="_blank" href="/from-link">new-window link</a>
      <button id="open">window.open</button>
      <script>
        ${REPORT_FUNCTION}
        const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                              return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; };
        document.getElementById('link').addEventListener('click', () => report('link-clicked', true));
        document.getElementById('open').addEventListener('click', () => {
          let opened;
          try { opened = window.open('/from-open', '_blank'); } catch (error) { opened = String(error); }
          report('opened', { isNull: opened === null });
        });
        report('targets', { link: box('link'), open: box('open'), innerHeight });
      </script>
    </body></html>`;
  for (const path of ['/from-link', '/from-open']) {
    h.web.route(`https://taverix.com${path}`, probePage({ report: 'popup-loaded', probe: 'return location.pathname;' }));
  }
  const { app, win, seen } = await h.openDashboard(page, { report: 'targets' });

  // Real clicks, so the page acts on a user gesture as a person's click would.
  const frame = await h.x.geometry(win);
  const top = frame.y + frame.height - seen.innerHeight;
  await h.x.click(frame.x + seen.link.x, top + seen.link.y);
  await h.web.waitForReport('link-clicked');
  await h.x.click(frame.x + seen.open.x, top + seen.open.y);
  assert.deepEqual(await h.web.waitForReport('opened'), { isNull: true });

  assert.equal(await h.web.reportWithin('popup-loaded', 1500), undefined, 'a popup page ran');
  assert.deepEqual(await h.x.visibleWindows({ pid: app.pid }), [win]);
  const served = h.web.requests.map((r) => r.path).filter((p) => !p.startsWith('/__report/'));
  assert.deepEqual(served.filter((p) => p !== '/favicon.ico'), ['/dashboard'],
                   'nothing was loaded for the new windows, and the page stayed');
});

test('cookies with a lifetime and local storage outlive a restart; session cookies do not', async () => {
  const profile = h.profile('persist');
  const first = await h.openDashboard(
    probePage({
      report: 'stored',
      probe: `
        document.cookie = 'kept=1; Max-Age=86400; Path=/; Secure; SameSite=Lax';
        document.cookie = 'session=1; Path=/; Secure';
        localStorage.setItem('kept', 'yes');
        await new Promise((r) => setTimeout(r, 500));
        return { cookie: document.cookie, stored: localStorage.getItem('kept') };`,
    }),
    { report: 'stored', profile });
  assert.deepEqual(first.seen, { cookie: 'kept=1; session=1', stored: 'yes' });
  await h.x.close(first.win);
  assert.deepEqual(await first.app.waitExit(), { code: 0, signal: null }, first.app.output());

  h.web.reset();
  const second = await h.openDashboard(
    probePage({
      report: 'restored',
      probe: `return { cookie: document.cookie, stored: localStorage.getItem('kept') };`,
    }),
    { report: 'restored', profile });
  assert.deepEqual(second.seen, { cookie: 'kept=1', stored: 'yes' });
  const request = await h.web.waitForRequest('https://taverix.com/dashboard');
  assert.equal(request.headers.cookie, 'kept=1', 'the cookie the second run sent');
});
