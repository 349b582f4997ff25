// A host whose certificate does not verify gets nothing from the app: no
// HTTP request reaches it, none of its scripts runs, and a main-frame visit
// shows a notice of the app's own under no origin, so nothing there can call
// the bridge. Hosts of the service's own domain included.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What a page would do first if it ever ran: tell the test, then try the
// bridge.
const HOSTILE_PROBE = `
  let bridge = 'none';
  try {
    bridge = await window.__TAVERIX__.core.invoke('plugin:app|name');
  } catch (error) {
    bridge = 'refused: ' + error;
  }
  return { href: location.href, bridge };`;

async function waitForTlsError(host) {
  const deadline = Date.now() + 30000;
  while (!h.web.tlsErrors.some((e) => e.servername === host)) {
    assert.ok(Date.now() < deadline, `no TLS handshake for ${host}`);
    await sleep(100);
  }
}

async function assertNothingRan(host) {
  await sleep(2000);
  for (const name of ['ran /page', 'ran /frame', 'script'])
    assert.equal(await h.web.reportWithin(name, 1), undefined, `${name} reported`);
  assert.ok(!h.web.requests.some((r) => r.host === host), h.web.describeRequests());
}

for (const host of ['insecure.taverix.com', 'untrusted.example']) {
  const base = `https://${host}`;
  const routeHost = () => {
    for (const path of ['/page', '/frame'])
      h.web.route(base + path, probePage({ report: `ran ${path}`, probe: HOSTILE_PROBE }));
    h.web.route(`${base}/script.js`, "fetch('/__report/script', { method: 'POST', body: '1' });");
  };

  test(`a frame or script from ${host} (self-signed) never reaches its server`, async () => {
    routeHost();
    await h.openDashboard(
      probePage({
        report: 'dashboard',
        probe: 'return location.href;',
        body: `<script src="${base}/script.js"></script><iframe src="${base}/frame"></iframe>`,
      }),
      { report: 'dashboard' });
    await waitForTlsError(host);
    await assertNothingRan(host);
  });

  test(`the dashboard going to ${host} (self-signed) shows a notice, not the page`, async () => {
    routeHost();
    const { app, win } = await h.openDashboard(
      probePage({
        report: 'dashboard',
        probe: 'return true;',
        body: `<script>probeReported.then(() => { location.href = '${base}/page'; });</script>`,
      }),
      { report: 'dashboard' });
    await waitForTlsError(host);
    await assertNothingRan(host);
    const exit = await Promise.race([app.exited, sleep(0).then(() => 'running')]);
    assert.equal(exit, 'running', app.output());
    await h.x.screenshot(win, h.artifact(`certificate-${host}.png`));
  });
}
