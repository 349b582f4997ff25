// At scale 2 (X11: GDK_SCALE=2; Wayland: an output of scale 2) a page gets
// sizes in physical pixels, a scale factor and a devicePixelRatio of 2, and
// CSS pixels as at scale 1: the same 1240x840 view, twice as sharp; the
// window icon is there at twice the size too.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { onWayland } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';

const h = useHarness();

test('at scale 2 sizes are physical pixels, the scale factor and devicePixelRatio 2', async () => {
  if (onWayland) await h.x.setScale(2);
  const { win, seen } = await h.openDashboard(bridgePage({
    report: 'scaled',
    probe: `
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 300)));
      const value = async (name) => (await settle(__TAVERIX__.core.invoke('plugin:window|' + name, {}))).value;
      return {
        innerSize: await value('inner_size'), outerSize: await value('outer_size'),
        scaleFactor: await value('scale_factor'), monitor: await value('current_monitor'),
        webviewSize: (await settle(__TAVERIX__.core.invoke('plugin:webview|webview_size', {}))).value,
        dpr: devicePixelRatio, css: [innerWidth, innerHeight],
      };`,
  }), { report: 'scaled', env: onWayland ? {} : { GDK_SCALE: '2' } });

  assert.deepEqual(seen.css, [1240, 840], 'CSS pixels as at scale 1');
  assert.equal(seen.dpr, 2);
  assert.equal(seen.scaleFactor, 2);
  assert.deepEqual(seen.innerSize, { width: 2480, height: 1680 });
  assert.deepEqual(seen.webviewSize, seen.innerSize);
  // The display's own view of the window: X11 in physical pixels, the
  // compositor in its logical ones.
  const g = await h.x.geometry(win);
  const factor = onWayland ? 2 : 1;
  assert.deepEqual(seen.outerSize, { width: g.width * factor, height: g.height * factor });
  assert.equal(seen.monitor.scaleFactor, 2);
  // Physical pixels: a screen of 3840x2160 (Xvfb's, run with --screen; the
  // compositor's output grown to it), which holds the window at scale 2.
  assert.deepEqual(seen.monitor.size, { width: 3840, height: 2160 }, 'the monitor in physical pixels');
  const shot = await h.x.screenshot(win, h.artifact(`taverix-scale2-${h.x.kind}.png`));
  console.log(`screenshot at scale 2: ${shot}`);

  // The window icon is offered at its size and at twice it, for the window
  // manager to take the one that fits (X11's _NET_WM_ICON; GTK 3 gives a
  // Wayland compositor no window icon: a dock shows the desktop file's).
  if (!onWayland) {
    const sizes = (await h.x.windowIcons(win)).map(({ width, height }) => `${width}x${height}`);
    assert.deepEqual(sizes, ['32x32', '64x64']);
  }
});
