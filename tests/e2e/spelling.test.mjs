// Text fields are spell-checked in the user's language: a misspelt word
// typed into a page's text area gets the checker's red underline when the
// user's language has a dictionary (US English, from hunspell-en-us), and
// nothing is marked when the language is one without a dictionary.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { useHarness } from './lib/harness.mjs';
import { probePage } from './lib/pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Pixels of the screenshot that are clearly red: the underline (the page
// itself is black text on white).
async function redPixels(png) {
  const { stdout } = await promisify(execFile)('convert', [png, '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  let red = 0;
  for (let i = 0; i + 2 < stdout.length; i += 3)
    if (stdout[i] > 180 && stdout[i + 1] < 100 && stdout[i + 2] < 100) red += 1;
  return red;
}

for (const { language, marked } of [
  { language: 'en_US', marked: true },
  { language: 'tlh_XX', marked: false },
]) {
  test(`typing a misspelt word with the language ${language} ${marked ? 'marks' : 'does not mark'} it`, async () => {
    const { win } = await h.openDashboard(
      probePage({
        report: 'ready',
        probe: 'return true;',
        body: `<textarea spellcheck="true" style="font: 32px sans-serif; width: 900px; height: 200px;
                 color: black; background: white; border: 1px solid #888"></textarea>
               <script>
                 const area = document.querySelector('textarea');
                 area.focus();
                 area.addEventListener('input', () => {
                   if (area.value === 'Thiss sentense ')
                     requestAnimationFrame(() => requestAnimationFrame(() => report('typed', area.value)));
                 });
               </script>`,
      }),
      { report: 'ready', env: { LANGUAGE: language } });
    // Typed like a user; the space ends the word, which is when it is checked.
    await h.x.key(win, ...'Thiss sentense'.split('').map((c) => (c === ' ' ? 'space' : c)), 'space');
    assert.equal(await h.web.waitForReport('typed'), 'Thiss sentense ');
    await sleep(1000);
    const shot = await h.x.screenshot(win, h.artifact(`spelling-${language}.png`));
    const red = await redPixels(shot);
    if (marked) assert.ok(red > 20, `no underline: ${red} red pixels (${shot})`);
    else assert.equal(red, 0, `${red} red pixels (${shot})`);
  });
}
