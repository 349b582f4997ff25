// The harness checked against the floor program (a bare window with a web
// view): test names reach the test server through the proxy with a trusted
// certificate, reports come back, a self-signed host does not load, and the
// close button's message ends a GTK program normally. Also: the notification
// recorder answers on the test's private bus.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();

const LOCATION_PROBE = `return {
  href: location.href,
  secure: window.isSecureContext,
  protocol: location.protocol,
};`;

test('the floor window loads the dashboard over trusted HTTPS and the page reports', async () => {
  h.web.route('https://taverix.com/dashboard', probePage({ report: 'dashboard', probe: LOCATION_PROBE }));
  const floor = h.launchFloor('https://taverix.com/dashboard');

  const seen = await h.web.waitForReport('dashboard');
  assert.deepEqual(seen, { href: 'https://taverix.com/dashboard', secure: true, protocol: 'https:' });
  assert.ok(h.web.connects.some((c) => c.target === 'taverix.com:443'), 'went through the proxy');

  const win = await h.x.waitForWindow({ pid: floor.pid, name: '^Floor$' });
  const props = await h.x.properties(win);
  assert.equal(props.netWmName, 'Floor');
  assert.equal(props.pid, floor.pid);
  assert.ok(props.protocols.includes('WM_DELETE_WINDOW'), props.raw);
});

for (const url of [
  'https://a.b.c.taverix.com/deep',
  'https://eu.taverix.com/dashboard',
  'https://taverix.com:8443/port',
  'https://evil-taverix.com/lookalike',
  'http://foreign.example/plain',
]) {
  test(`a page at ${url} loads under its own name`, async () => {
    h.web.route(url, probePage({ report: 'where', probe: LOCATION_PROBE }));
    h.launchFloor(url);
    const seen = await h.web.waitForReport('where');
    assert.equal(seen.href, url);
    const request = await h.web.waitForRequest(url);
    assert.equal(request.method, 'GET');
  });
}

test('a host with a self-signed certificate does not load', async () => {
  const url = 'https://untrusted.example/page';
  h.web.route(url, probePage({ report: 'untrusted', probe: LOCATION_PROBE }));
  h.launchFloor(url);

  // The engine reached the server and refused its certificate...
  const deadline = Date.now() + 20000;
  while (!h.web.tlsErrors.some((e) => e.servername === 'untrusted.example')) {
    assert.ok(Date.now() < deadline, 'no TLS handshake for untrusted.example');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  // ...so the page never ran and nothing was served over that connection.
  assert.equal(await h.web.reportWithin('untrusted', 3000), undefined);
  assert.ok(!h.web.requests.some((r) => r.host === 'untrusted.example'), h.web.describeRequests());
});

test('the close button message ends the floor program with status 0', async () => {
  h.web.route('https://taverix.com/dashboard', probePage({ report: 'loaded', probe: 'return 1;' }));
  const floor = h.launchFloor('https://taverix.com/dashboard');
  const win = await h.x.waitForWindow({ pid: floor.pid });
  await h.web.waitForReport('loaded');

  await h.x.close(win);
  assert.deepEqual(await floor.waitExit(), { code: 0, signal: null }, floor.output());
});

test('the notification recorder owns the name on the private bus and logs each Notify', async () => {
  const recorder = await h.startRecorder();
  const { stdout } = await promisify(execFile)('gdbus', [
    'call', '--session', '--dest', 'org.freedesktop.Notifications',
    '--object-path', '/org/freedesktop/Notifications',
    '--method', 'org.freedesktop.Notifications.Notify',
    'harness', '0', 'icon-name', 'Summary', 'Body <b>text</b>', '["default", "Open"]',
    '{"desktop-entry": <"com.taverix.desktop">, "suppress-sound": <true>}', '5000',
  ]);
  assert.match(stdout, /^\(uint32 \d+,\)/);
  const [seen] = await recorder.waitFor(1);
  assert.deepEqual(seen, {
    app_name: 'harness',
    replaces_id: 0,
    app_icon: 'icon-name',
    summary: 'Summary',
    body: 'Body <b>text</b>',
    actions: ['default', 'Open'],
    hints: { 'desktop-entry': 'com.taverix.desktop', 'suppress-sound': true },
    expire_timeout: 5000,
  });
  await recorder.stop();
});
