// How the app's process ends: every normal way out (the close button, the
// keyboard shortcuts, the menu items, a quit sent by the system) ends it with
// exit status 0; and a second launch is a second, independent process.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();

const READY = probePage({ report: 'ready', probe: 'return location.href;' });

// Each way a user or the system ends the app, applied to a loaded window.
const ENDINGS = [
  { name: 'the close button (WM_DELETE_WINDOW)', end: ({ win }) => h.x.close(win) },
  { name: 'Ctrl+W', end: ({ win }) => h.x.key(win, 'ctrl+w') },
  { name: 'Ctrl+Q', end: ({ win }) => h.x.key(win, 'ctrl+q') },
  // F10 opens the menubar on its first submenu (the app's own); Right moves
  // along the submenus in their order: Taverix, File, Edit, View, Window.
  { name: 'File > Close Window', end: ({ win }) => h.x.key(win, 'F10', 'Right', 'Down', 'Return') },
  { name: 'Window > Close Window (its last item)',
    end: ({ win }) => h.x.key(win, 'F10', 'Right', 'Right', 'Right', 'Right', 'Up', 'Return') },
  { name: 'Taverix > Quit (its last item)', end: ({ win }) => h.x.key(win, 'F10', 'Up', 'Return') },
  { name: 'SIGTERM', end: ({ app }) => app.signal('SIGTERM') },
  { name: 'SIGINT', end: ({ app }) => app.signal('SIGINT') },
];

for (const { name, end } of ENDINGS) {
  test(`${name} ends the app with exit status 0`, async () => {
    const opened = await h.openDashboard(READY, { report: 'ready' });
    await end(opened);
    assert.deepEqual(await opened.app.waitExit(), { code: 0, signal: null }, opened.app.output());
    assert.deepEqual(await h.x.visibleWindows({ pid: opened.app.pid }), []);
    // The app logs nothing while it runs normally, nor on its way out.
    assert.equal(opened.app.stderr + opened.app.stdout, '', opened.app.output());
  });
}

test('a second launch is a second process with its own single window', async () => {
  const first = await h.openDashboard(READY, { report: 'ready' });
  const second = h.launchApp();
  const secondWin = await h.x.waitForWindow({ pid: second.pid });
  await h.web.waitForReport('ready');

  assert.notEqual(secondWin, first.win);
  assert.deepEqual(await h.x.visibleWindows({ pid: first.app.pid }), [first.win], 'the first app opened no window');
  assert.ok(first.app.running && second.running, `${first.app.output()}\n${second.output()}`);

  // Closing one leaves the other running.
  await h.x.close(secondWin);
  assert.deepEqual(await second.waitExit(), { code: 0, signal: null }, second.output());
  assert.ok(first.app.running);
  assert.deepEqual(await h.x.visibleWindows({ pid: first.app.pid }), [first.win]);
});
