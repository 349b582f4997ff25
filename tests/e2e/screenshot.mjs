// Makes docs/screenshot.png, the README's picture of the window: the app
// (TAVERIX_BIN) on the test rig with a sample dashboard served at the
// dashboard URL, shot with ImageMagick's `import -window` once the page has
// painted. Not a test; run it by hand after a visible change:
//
//   TAVERIX_BIN=$PWD/build/app/taverix tests/e2e/run-e2e.sh tests/e2e/screenshot.mjs
//
// TAVERIX_SCREENSHOT overrides where the picture goes.
import { copyFileSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const output = process.env.TAVERIX_SCREENSHOT || join(root, 'docs', 'screenshot.png');

// The mark's shapes, as the fallback page inlines them.
const mark = readFileSync(join(root, 'resources', 'icon', 'mark.svg'), 'utf8')
  .match(/<svg[^>]*>([\s\S]*)<\/svg>/)[1];

const card = (label, value, note) => `
  <div class="card"><div class="label">${label}</div><div class="value">${value}</div>
  <div class="note">${note}</div></div>`;
const bar = (day, percent) => `
  <div class="bar"><div style="height:${percent}%"></div><span>${day}</span></div>`;
const row = (what, who, when, state) => `
  <tr><td>${what}</td><td>${who}</td><td>${when}</td><td><span class="state ${state}">${state}</span></td></tr>`;

const DASHBOARD = `
<style>
  * { box-sizing: border-box }
  body { margin: 0; font: 14px "DejaVu Sans", sans-serif; color: #1d1f24; background: #f4f5f7 }
  header { display: flex; align-items: center; gap: 12px; height: 56px; padding: 0 24px;
           background: #d51e22; color: #fff }
  header svg { width: 30px; height: 30px }
  header .name { font-size: 19px; font-weight: bold; letter-spacing: -0.01em }
  header nav { margin-left: 32px; display: flex; gap: 22px; opacity: 0.9 }
  header nav .on { border-bottom: 2px solid #fff; padding-bottom: 4px }
  header .user { margin-left: auto; width: 32px; height: 32px; border-radius: 50%;
                 background: #fff; color: #d51e22; display: grid; place-items: center; font-weight: bold }
  main { padding: 26px 32px; height: calc(100vh - 56px); display: flex; flex-direction: column }
  h1 { margin: 0 0 18px; font-size: 22px }
  .cards { display: grid; grid-template-columns: repeat(4, 1fr); gap: 18px }
  .card { background: #fff; border-radius: 10px; padding: 18px 20px; box-shadow: 0 1px 3px #0002 }
  .label { color: #666; font-size: 13px }
  .value { font-size: 30px; font-weight: bold; margin: 6px 0 }
  .note { color: #1a7f37; font-size: 12px }
  .panels { flex: 1; display: grid; grid-template-columns: 1fr 1.5fr; gap: 18px; margin-top: 18px }
  .panel { background: #fff; border-radius: 10px; padding: 18px 20px; box-shadow: 0 1px 3px #0002;
           display: flex; flex-direction: column }
  .panel h2 { margin: 0 0 14px; font-size: 15px }
  .chart { flex: 1; display: flex; align-items: flex-end; gap: 14px; padding-top: 10px }
  .bar { flex: 1; height: 100%; display: flex; flex-direction: column; justify-content: flex-end;
         align-items: center; gap: 6px; color: #666; font-size: 12px }
  .bar div { width: 100%; background: #d51e22; border-radius: 5px 5px 0 0; opacity: 0.85 }
  table { width: 100%; border-collapse: collapse }
  td { padding: 10px 6px; border-bottom: 1px solid #eee }
  td:nth-child(3) { color: #666 }
  .state { font-size: 12px; padding: 3px 9px; border-radius: 10px }
  .done { background: #e6f4ea; color: #1a7f37 }
  .open { background: #fff4e5; color: #a15c00 }
  .new { background: #fde8e8; color: #b3141a }
</style>
<header>
  <svg viewBox="0 0 32 32">${mark}</svg><span class="name">taverix</span>
  <nav><span class="on">Overview</span><span>Orders</span><span>Customers</span><span>Reports</span></nav>
  <div class="user">A</div>
</header>
<main>
  <h1>Good morning, Alex</h1>
  <div class="cards">
    ${card('Orders today', '128', '+12% on last week')}
    ${card('Revenue', '€4,310', '+8% on last week')}
    ${card('Open requests', '7', '3 answered this hour')}
    ${card('Rating', '4.8', '214 reviews')}
  </div>
  <div class="panels">
    <div class="panel"><h2>Orders this week</h2><div class="chart">
      ${bar('Mon', 45)}${bar('Tue', 62)}${bar('Wed', 55)}${bar('Thu', 78)}${bar('Fri', 92)}${bar('Sat', 100)}${bar('Sun', 70)}
    </div></div>
    <div class="panel"><h2>Latest activity</h2><table>
      ${row('Order #4821', 'Maria K.', '2 min ago', 'new')}
      ${row('Table booking for 6', 'Jonas B.', '9 min ago', 'open')}
      ${row('Order #4820', 'Sam T.', '14 min ago', 'done')}
      ${row('Delivery question', 'Ana R.', '21 min ago', 'open')}
      ${row('Order #4819', 'Lee W.', '26 min ago', 'done')}
      ${row('Order #4818', 'Priya N.', '32 min ago', 'done')}
      ${row('Review: 5 stars', 'Tom H.', '40 min ago', 'done')}
      ${row('Order #4817', 'Eva M.', '44 min ago', 'done')}
      ${row('Table booking for 2', 'Noah F.', '51 min ago', 'done')}
      ${row('Order #4816', 'Lina S.', '58 min ago', 'done')}
    </table></div>
  </div>
</main>
<script>
  addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => report('painted', true))));
</script>`;

test('screenshot of the main window', async () => {
  const { win } = await h.openDashboard(probePage({ report: 'ready', title: 'Taverix', probe: 'return true;', body: DASHBOARD }),
                                        { report: 'ready' });
  await h.web.waitForReport('painted');
  const shot = await h.x.screenshot(win, h.artifact('readme-screenshot.png'));
  copyFileSync(shot, output);
  console.log(`wrote ${output}`);
});
