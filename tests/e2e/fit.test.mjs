// The main window on a screen too small for its 1240x840 web view (run with
// `run-e2e.sh --screen 1366x768`, a common laptop's): it opens inside the
// screen, its web view as large as fits there and never below the 940x620
// minimum, and the page is told the size it really has. The minimum stays
// the minimum and a user may still make the window bigger. Under sway the
// compositor draws no frame (as Xvfb without a window manager); under
// weston (--seatless) GTK draws a titlebar of its own, which takes room too,
// and no window helper runs: the page's sizes are all there is to read.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { kind, onWayland } from './lib/display.mjs';
import { useHarness } from './lib/harness.mjs';

const h = useHarness();

// The page's own sizes and the window commands' answers, now and after each
// window:resized.
const SIZES = `
  const sizes = async () => {
    const value = async (command) => (await settle(__TAVERIX__.core.invoke(command, {}))).value;
    return {
      css: { width: innerWidth, height: innerHeight },
      innerSize: (await settle(__TAVERIX__.window.innerSize())).value,
      outerSize: await value('plugin:window|outer_size'),
      webviewSize: await value('plugin:webview|webview_size'),
      monitor: (await value('plugin:window|current_monitor')).size,
    };
  };
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 300)));
  await __TAVERIX__.event.listen('window:resized', async () => report('resized', await sizes()));
  return sizes();`;

const SCREEN = { width: 1366, height: 768 };

test('on a 1366x768 screen the window opens inside it, as large as fits', async (t) => {
  h.web.route('https://taverix.com/dashboard', bridgePage({ report: 'sizes', probe: SIZES }));
  const app = h.launchApp();
  const seen = await h.web.waitForReport('sizes', 30000);
  assert.deepEqual(seen.monitor, SCREEN, 'run with run-e2e.sh --screen 1366x768');

  // What the page is told is what it has, and between the minimum and the
  // size asked for.
  const { innerSize } = seen;
  t.diagnostic(`${kind}: web view ${innerSize.width}x${innerSize.height}`);
  assert.deepEqual(seen.css, innerSize, 'CSS pixels at scale 1');
  assert.deepEqual(seen.webviewSize, innerSize);
  assert.ok(innerSize.width >= 940 && innerSize.height >= 620, JSON.stringify(innerSize));
  assert.ok(innerSize.width <= 1240 && innerSize.height <= 840, JSON.stringify(innerSize));
  if (kind === 'seatless') {
    // The menubar (more than 20 px) and GTK's titlebar (more than 0) share
    // the screen's height with the web view.
    assert.equal(innerSize.width, 1240);
    assert.ok(innerSize.height < SCREEN.height - 20 - 1, JSON.stringify(innerSize));
    assert.ok(app.running, app.output());
    return;
  }

  const win = await h.x.waitForWindow({ pid: app.pid });
  const frame = await h.x.geometry(win);
  const inside = frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= SCREEN.width &&
    frame.y + frame.height <= SCREEN.height;
  assert.ok(inside, `window ${JSON.stringify(frame)} on a ${SCREEN.width}x${SCREEN.height} screen`);
  assert.deepEqual(seen.outerSize, { width: frame.width, height: frame.height });
  // No frame around the window here: the width asked for and the screen's
  // height less the menubar; under Wayland, where panels and a titlebar the
  // compositor draws are unknown, 80 px of it are kept free for them.
  const menubar = frame.height - innerSize.height;
  assert.ok(menubar > 0 && menubar < 100, JSON.stringify({ frame, innerSize }));
  const kept = onWayland ? 80 : 0;
  assert.deepEqual(innerSize, { width: 1240, height: SCREEN.height - kept - menubar });

  if (!onWayland) {
    // Centred across, at the top; the minimum size hint as on any screen.
    assert.deepEqual([frame.x, frame.y], [(SCREEN.width - frame.width) / 2, 0]);
    const props = await h.x.properties(win);
    assert.deepEqual(props.minSize, { width: 940, height: 620 + menubar }, props.raw);
  }

  // A user makes it wider than it opened, up to the screen's edge.
  await h.x.resize(win, [1340, SCREEN.height]);
  let resized;
  do resized = await h.web.waitForReport('resized'); while (resized.innerSize.width !== 1340);
  assert.deepEqual(resized.innerSize, { width: 1340, height: SCREEN.height - menubar });
  assert.deepEqual(resized.css, resized.innerSize);
});
