// A Wayland compositor without an input seat (weston's headless backend,
// run-e2e.sh --seatless): a popup menu, which needs a seat to grab, and the
// screen positions are refused with their reasons, the other commands answer,
// and the app runs on. No window helper runs here: the page reports what it
// was told.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { kind } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';

const h = useHarness();
const refused = (error) => ({ ok: false, error, type: 'string' });

test('without a seat a popup and the positions are refused; the rest answers', {
  skip: kind === 'seatless' ? false : 'only under a compositor without a seat (run-e2e.sh --seatless)',
}, async () => {
  h.web.route('https://taverix.com/dashboard', bridgePage({
    report: 'seen',
    probe: `
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 300)));
      const call = (id, args = {}) => settle(__TAVERIX__.core.invoke(id, args));
      const m = await call('plugin:menu|new', { items: [{ id: 'a', text: 'A' }] });
      return {
        popupAt: await call('plugin:menu|popup', { rid: m.value.rid, at: { x: 10, y: 10 } }),
        popup: await call('plugin:menu|popup', { rid: m.value.rid }),
        cursor: await call('plugin:window|cursor_position'),
        outer: await call('plugin:window|outer_position'),
        size: await call('plugin:window|inner_size'),
        scale: await call('plugin:window|scale_factor'),
        title: await call('plugin:window|title'),
        after: await call('plugin:menu|items', { rid: m.value.rid }),
      };`,
  }));
  const app = h.launchApp();
  const seen = await h.web.waitForReport('seen', 30000);
  const noSeat = refused('popup is not available: the display has no input seat to show a popup menu on');
  assert.deepEqual(seen.popupAt, noSeat);
  assert.deepEqual(seen.popup, noSeat);
  assert.deepEqual(seen.cursor, refused('cursor_position is not available on Wayland'));
  assert.deepEqual(seen.outer, refused('outer_position is not available on Wayland'));
  assert.deepEqual(seen.size, { ok: true, value: { width: 1240, height: 840 } });
  assert.deepEqual(seen.scale, { ok: true, value: 1 });
  assert.deepEqual(seen.title, { ok: true, value: 'Taverix' });
  assert.equal(seen.after.ok, true, 'the menu is still there after the refusals');
  assert.ok(app.running, app.output());
});
