// A file dropped onto the window, through a real drag and drop (XDND) from
// another program: a page that takes drops gets the drop, and a page that
// does not stays where it is; the window never goes to the file's file: URL.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();
const xdotool = (...args) => promisify(execFile)('xdotool', args);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts the drag source for `uri`, drags from it to the middle of `win`
// and drops there. Returns what the source said at the end ("end" when the
// drop was taken).
async function dragOnto(win, uri) {
  const source = startHelper(process.env.TAVERIX_XDRAG, [uri], { name: 'TAVERIX_XDRAG (the drag source)' });
  // Each line it prints, in turn ("ready X Y", then "end" or "failed REASON").
  const nextLine = () => source.waitLine(/^/, { waitMs: 60000, take: 'through' });
  try {
    const ready = await nextLine();
    const [, x, y] = ready.split(' ').map(Number);
    const frame = await h.x.geometry(win);
    const to = { x: frame.x + frame.width / 2, y: frame.y + frame.height / 2 };
    await xdotool('mousemove', String(x), String(y), 'mousedown', '1');
    // Moved in steps, as a hand would: GTK starts the drag past a threshold,
    // and the target hears of the pointer as it enters and moves.
    for (let i = 1; i <= 10; i += 1) {
      await xdotool('mousemove', String(Math.round(x + ((to.x - x) * i) / 10)),
                             String(Math.round(y + ((to.y - y) * i) / 10)));
      await sleep(100);
    }
    await sleep(300);
    await xdotool('mouseup', '1');
    return await nextLine();
  } finally {
    source.kill('SIGTERM');
  }
}

function droppedFile(name, text) {
  const path = join(h.profile('files').HOME, name);
  writeFileSync(path, text);
  return `file://${path}`;
}

// The page's drop handler runs with the dropped item. (With this engine a
// file offered over XDND as text/uri-list reaches the page as a URI item
// with no File object, in a bare engine window too: see docs/behaviour.md.)
test('a page that takes drops gets the drop and stays', async () => {
  const uri = droppedFile('notes.txt', 'dropped bytes\n');
  const { win } = await h.openDashboard(
    probePage({
      report: 'ready',
      probe: 'return true;',
      body: `<script>
        addEventListener('dragover', (event) => event.preventDefault());
        addEventListener('drop', async (event) => {
          event.preventDefault();
          report('dropped', { types: [...event.dataTransfer.types], href: location.href });
        });
      </script>`,
    }),
    { report: 'ready' });

  assert.equal(await dragOnto(win, uri), 'end');
  const dropped = await h.web.waitForReport('dropped');
  assert.equal(dropped.href, 'https://taverix.com/dashboard');
  assert.ok(dropped.types.includes('text/uri-list'), JSON.stringify(dropped.types));
});

test('a file dropped on a page that does not take drops leaves the dashboard in place', async () => {
  const uri = droppedFile('report.html', '<script>alert(1)</script>\n');
  const { win, seen: nonce } = await h.openDashboard(
    probePage({
      report: 'ready',
      probe: `const nonce = Math.random().toString(36).slice(2);
              setInterval(() => report('tick', nonce), 300);
              // Seen, not taken: the page does not cancel the drag's events.
              addEventListener('dragenter', () => report('entered', true), { once: true });
              return nonce;`,
    }),
    { report: 'ready' });

  await dragOnto(win, uri);
  assert.equal(await h.web.waitForReport('entered'), true, 'the drag never reached the page');
  await sleep(2000);
  // Ticks keep coming from the same document: it was neither replaced nor
  // reloaded.
  const since = Date.now();
  let ticks = 0;
  while (Date.now() - since < 3000) {
    const tick = await h.web.reportWithin('tick', 3000);
    if (tick === undefined) break;
    assert.equal(tick, nonce);
    ticks += 1;
  }
  assert.ok(ticks > 0, 'the dashboard stopped ticking after the drop');
  assert.equal(await h.web.reportWithin('ready', 1), undefined, 'the dashboard loaded again');
});
