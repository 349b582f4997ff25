// The bridge's transport failing under the page: the engine's network
// process killed (SIGKILL) while thousands of calls are in flight. The
// engine drops some of those requests' replies for good; every call must
// still settle, answered or rejected with a clear text, within seconds, and
// the page's next call is answered.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { useHarness } from './lib/harness.mjs';
import { descendants } from './lib/processes.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const TOTAL = 4000;
const LOST = /^(reply to plugin:(app|path)\|\w+ was lost: the app answered, but the engine did not hand the reply to the page \(the command ran\)|command plugin:(app|path)\|\w+ was lost on its way to the app: the engine dropped it \(the command did not run\))$/;

test('the network process killed with calls in flight: every call settles, the next is answered', async (t) => {
  // The page sends 500 calls every 100 ms and reports once it has started;
  // the test kills the network process meanwhile. Then the page waits for
  // every call to settle (at most 20 s after the last left) and reports.
  const page = bridgePage({
    report: 'sending',
    probe: `
      const invoke = __TAVERIX__.core.invoke;
      const s = { sent: 0, resolved: 0, rejected: 0, texts: {} };
      let lastSent = 0;
      const calls = [];
      const timer = setInterval(() => {
        for (let i = 0; i < 500 && s.sent < ${TOTAL}; i++, s.sent++) {
          const call = s.sent % 2 ? invoke('plugin:app|name') : invoke('plugin:path|basename', { path: '/a/' + s.sent });
          calls.push(call.then(() => { s.resolved++; }, (e) => {
            s.rejected++;
            const text = String(e).replace(/\\|\\w+/, '|<name>');
            s.texts[text] = (s.texts[text] || 0) + 1;
            if (!s.sample) s.sample = e;
          }));
        }
        if (s.sent >= ${TOTAL}) { clearInterval(timer); lastSent = Date.now(); }
      }, 100);
      (async () => {
        while (!lastSent) await new Promise((r) => setTimeout(r, 50));
        const deadline = lastSent + 20000;
        while (s.resolved + s.rejected < s.sent && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
        s.settledAfterMs = Date.now() - lastSent;
        s.next = await settle(invoke('plugin:app|name'));
        await fetch('/__report/settled', { method: 'POST', body: JSON.stringify(s) });
      })();
      return { started: true };`,
  });
  const { app } = await h.openDashboard(page, { report: 'sending' });
  await sleep(300);
  const network = descendants(app.pid).filter((p) => p.comm.startsWith('WebKitNetworkPr'));
  assert.equal(network.length, 1, 'one network process');
  process.kill(network[0].pid, 'SIGKILL');

  const seen = await h.web.waitForReport('settled', 60000);
  t.diagnostic(`${seen.resolved} resolved, ${seen.rejected} rejected, all settled ${seen.settledAfterMs} ms after the last call left: ${JSON.stringify(seen.texts)}`);
  assert.equal(seen.sent, TOTAL);
  assert.equal(seen.resolved + seen.rejected, TOTAL, 'every call settled');
  if (seen.sample !== undefined) {
    assert.equal(typeof seen.sample, 'string');
    assert.match(seen.sample, LOST);
  }
  assert.deepEqual(seen.next, { ok: true, value: 'Taverix' }, 'the next call is answered');
  assert.ok(app.running, app.output());
});
