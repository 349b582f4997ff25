// The main window under a real GNOME Shell on a laptop's screen
// (run-e2e.sh --gnome --screen WxH; elsewhere the test skips): its frame,
// GTK's own titlebar included, lies inside the work area (the screen less
// the shell's top bar), and the page sees at least the 940x620 minimum. By
// default the shell maximises a new window that nearly fills the work area,
// whatever size it asked for; the test turns that off, so that what is seen
// is the size the app chose, and then checks the default too.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { onGnome } from './lib/display.mjs';
import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';
import { eventually } from './lib/tools.mjs';

const h = useHarness();
const g = h.x;
const only = { skip: onGnome ? false : 'GNOME Shell only: run through run-e2e.sh --gnome' };

const inside = (frame, area) => frame.x >= area.x && frame.y >= area.y &&
  frame.x + frame.width <= area.x + area.width && frame.y + frame.height <= area.y + area.height;

const autoMaximize = (on) => g.evaluate(`const { Gio } = imports.gi;
  new Gio.Settings({ schema_id: 'org.gnome.mutter' }).set_boolean('auto-maximize', ${on}); return true;`);

for (const maximize of [false, true])
test(`the window opens inside the work area, the page at least 940x620${maximize ? ' (the shell maximising)' : ''}`, only, async (t) => {
  await autoMaximize(maximize);
  const driven = new DrivenPages(h.web);
  driven.serve(DASHBOARD_URL, { body: '<h1>Orders</h1>' });
  const app = h.launchApp();
  const page = await driven.nextPage();
  const win = await g.waitForWindow({ pid: app.pid });

  const area = await g.evaluate(`const a = Main.layoutManager.getWorkAreaForMonitor(0);
    return { x: a.x, y: a.y, width: a.width, height: a.height };`);
  const screen = await g.rootSize();
  assert.ok(area.height < screen.height, `the top bar takes room: ${JSON.stringify({ area, screen })}`);
  // The shell places (and may maximise) the window once it is mapped.
  const frame = await eventually(async () => {
    const f = await g.geometry(win);
    return inside(f, area) ? f : null;
  }, `the window's frame is not inside the work area ${JSON.stringify(area)}`);
  const inner = await page.run('return { width: innerWidth, height: innerHeight };');
  t.diagnostic(`screen ${screen.width}x${screen.height}, work area ${JSON.stringify(area)}, ` +
               `frame ${JSON.stringify(frame)}, page ${inner.width}x${inner.height}`);
  assert.ok(inner.width >= 940 && inner.height >= 620, JSON.stringify(inner));
  assert.ok(inner.width <= frame.width && inner.height < frame.height, JSON.stringify({ inner, frame }));
  if (!maximize) assert.ok(frame.width < area.width, 'the shell maximised the window after all');
  assert.ok(app.running, app.output());
  await g.close(win);
  await app.waitExit();
});
