// Helpers for looking at the app's own origin: pages that send the window
// there and notice when they are shown again, a route whose answer waits for
// the test, a document-start probe for the fallback page, and colours read
// from screenshots with ImageMagick.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { REPORT_FUNCTION } from './pages.mjs';

const run = promisify(execFile);

export const OWN_ORIGIN = 'taverix://localhost';
export const SERVICE_ORIGIN = 'https://taverix.com';

// The fallback page's red, as ImageMagick names a pixel.
export const FALLBACK_RED = 'srgb(213,30,34)';

// A page that, on its first visit in this tab, reports `leaving` and then
// sends the main frame to `target`; shown again (reloaded or from the page
// cache), it reports `back` instead.
export function leavingPage(target) {
  return {
    headers: { 'cache-control': 'no-store' },
    body: `<!doctype html>
<html><head><meta charset="utf-8"><title>Leaving</title>
<script>
${REPORT_FUNCTION}
const visits = Number(sessionStorage.getItem('visits') || 0) + 1;
sessionStorage.setItem('visits', String(visits));
addEventListener('pageshow', (event) => {
  if (visits === 1 && !event.persisted) {
    report('leaving', { historyLength: history.length })
      .then(() => { location.href = ${JSON.stringify(target)}; });
  } else {
    report('back', { visits, persisted: event.persisted, href: location.href, historyLength: history.length });
  }
});
</script></head><body><p>On my way to ${target}</p></body></html>`,
  };
}

// A page that reports `name` ({ href, historyLength }) and, if `goBack`, then
// goes back one step in the history.
export function landingPage(name, { goBack = false } = {}) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>Landed</title>
<script>
${REPORT_FUNCTION}
report(${JSON.stringify(name)}, { href: location.href, historyLength: history.length })
  .then(() => { ${goBack ? 'history.back();' : ''} });
</script></head><body><p>Landed</p></body></html>`;
}

// A route answer that is held back until release() is called: while the
// engine waits for it, the window keeps showing the page that asked for it.
export function heldAnswer(response) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  return { answer: async () => { await released; return response; }, release };
}

// A document-start script for the window's main frame. On a page of the own
// origin it records when the document started, calls each of `commands`
// through the bridge global at once, and, when the page is parsed, reports
// what the page shows and what the calls gave as `own-origin` to the service
// origin (the own origin is a secure context, and the test server answers
// CORS). The report is a keepalive request, so it is delivered even if the
// page has moved on by then.
export function ownOriginProbe(commands) {
  return `(() => {
  'use strict';
  if (location.protocol !== 'taverix:') return;
  const startedAt = Date.now();
  // A call that never answers shows up in the report as { pending: true }.
  const settle = (promise) => Promise.race([
    Promise.resolve(promise).then(
      (value) => ({ value }),
      (error) => (typeof error === 'string' ? { error } : { nonTextError: String(error) })),
    new Promise((resolve) => setTimeout(() => resolve({ pending: true }), 10000)),
  ]);
  const commands = ${JSON.stringify(commands)};
  const calls = Promise.all(commands.map((command) => settle(window.__TAVERIX__.core.invoke(command, {}))));
  const parsed = new Promise((resolve) => addEventListener('DOMContentLoaded', resolve));
  Promise.all([calls, parsed]).then(([results]) => {
    const body = getComputedStyle(document.body);
    const mark = document.querySelector('svg');
    const box = mark && mark.getBoundingClientRect();
    return fetch(${JSON.stringify(SERVICE_ORIGIN)} + '/__report/own-origin', {
      method: 'POST',
      keepalive: true,
      body: JSON.stringify({
        startedAt,
        href: location.href,
        origin: location.origin,
        secure: window.isSecureContext,
        title: document.title,
        lang: document.documentElement.lang,
        charset: document.characterSet,
        lines: document.body.innerText.split('\\n').map((line) => line.trim()).filter(Boolean),
        background: body.backgroundColor,
        color: body.color,
        mark: mark && { width: box.width, height: box.height, ariaHidden: mark.getAttribute('aria-hidden') },
        historyLength: history.length,
        calls: Object.fromEntries(commands.map((command, i) => [command, results[i]])),
      }),
    });
  });
})();`;
}

// The colour of one pixel of a PNG, e.g. "srgb(213,30,34)".
export async function pixelAt(png, x, y) {
  const { stdout } = await run('convert', [png, '-format', `%[pixel:p{${x},${y}}]`, 'info:']);
  return stdout.trim();
}

// How many pixels of a PNG have exactly each of the given colours, as hex
// "#RRGGBB"; also the total number of pixels.
export async function colourCounts(png, colours) {
  const { stdout } = await run('convert', [png, '-format', '%c', 'histogram:info:-'],
                               { maxBuffer: 64 << 20 });
  const counts = Object.fromEntries(colours.map((colour) => [colour, 0]));
  let total = 0;
  for (const line of stdout.split('\n')) {
    const match = line.match(/^\s*(\d+):.*?(#[0-9A-F]{6})/i);
    if (!match) continue;
    total += Number(match[1]);
    const hex = match[2].toUpperCase();
    if (hex in counts) counts[hex] += Number(match[1]);
  }
  return { ...counts, total };
}
