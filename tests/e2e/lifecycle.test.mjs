// How the app's process ends: every normal way out (the close button, the
// keyboard shortcuts, the menu items, a quit sent by the system) ends it with
// exit status 0; and a second launch hands over to the running app and ends.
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

test('a second launch hands over to the running app and ends with status 0; the one window still ends the app', async () => {
  const first = await h.openDashboard(READY, { report: 'ready' });
  // A fresh profile of its own: one copy runs per session, whatever the profile.
  const second = h.launchApp();
  assert.deepEqual(await second.waitExit(30000), { code: 0, signal: null }, second.output());
  assert.equal(second.stderr + second.stdout, '', second.output());
  assert.deepEqual(await h.x.visibleWindows(), [first.win], 'the only window is the first app\'s');
  assert.equal(await h.web.reportWithin('ready', 1500), undefined, 'a second page was loaded');
  assert.ok(first.app.running, first.app.output());

  await h.x.close(first.win);
  assert.deepEqual(await first.app.waitExit(), { code: 0, signal: null }, first.app.output());
  assert.equal(first.app.stderr + first.app.stdout, '', first.app.output());
});
