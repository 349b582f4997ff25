// The product's web view and a developer build's (TAVERIX_DEVELOPER=ON) as a
// page's developer meets them: the product writes nothing of the page's
// console and keeps Ctrl+Shift+I for the page; a developer build says what it
// is on stderr once, prints the console's messages on the terminal and opens
// the inspector on Ctrl+Shift+I (the key never reaches the page). The engine
// writes the console's lines from its web process, on the standard error it
// inherited (the setting is called "enable-write-console-messages-to-stdout",
// but WebKitGTK 2.4x prints them there), so both streams are read.
//
// TAVERIX_E2E_DEVELOPER=1 says the app under test is a developer build
// (ctest sets it in such a build).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();
const developer = process.env.TAVERIX_E2E_DEVELOPER === '1';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const MARKER = 'taverix-console-marker-7d1f';

test(`the ${developer ? 'developer' : 'product'} build's web view: console output, Ctrl+Shift+I and what stderr says`, async () => {
  const { app, win } = await h.openDashboard(probePage({
    report: 'ready',
    probe: `
      console.log('${MARKER}', 'log');
      console.error('${MARKER}', 'error');
      addEventListener('keydown', (e) => {
        if (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === 'i') report('page-key', true);
      });
      return true;`,
    body: '<h1>Developer build check</h1><p id="p">Inspect this paragraph.</p>',
  }), { report: 'ready' });

  await h.x.key(win, 'ctrl+shift+i');
  const pageKey = await h.web.waitForReport('page-key', 2000).then(() => true, () => false);
  await sleep(1500);

  const consoleLines = `${app.stdout}\n${app.stderr}`.split('\n').filter((line) => line.includes(MARKER));
  const buildLines = app.stderr.split('\n').filter((line) => /developer build/.test(line));
  if (developer) {
    assert.equal(consoleLines.length, 2, `both console messages on the terminal\n${app.output()}`);
    assert.deepEqual(buildLines, ['Taverix 0.1.0: developer build (web inspector; the page\'s console on the terminal)']);
    assert.equal(pageKey, false, 'Ctrl+Shift+I opens the inspector and does not reach the page');
  } else {
    assert.deepEqual(consoleLines, [], `no console message anywhere\n${app.output()}`);
    assert.deepEqual(buildLines, [], 'the product says nothing of its build');
    assert.equal(pageKey, true, 'the product leaves Ctrl+Shift+I to the page');
  }
  assert.ok(app.running, app.output());
});
