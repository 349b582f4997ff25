// The dashboard every program under measurement loads: a small but ordinary
// page (a stylesheet, a script, an image, a table and some cards), the same
// bytes for all of them. Its `load` handler POSTs the page's own timings to
// LOADED_PATH on its origin; the server's arrival time of that request is
// the end of the start-up measurement. Its caching headers let a second
// launch on the same profile take it from the HTTP cache or with 304s.
import { createHash } from 'node:crypto';

export const DASHBOARD_URL = 'https://taverix.com/dashboard';
export const LOADED_PATH = '/__bench/loaded';
const ORIGIN = new URL(DASHBOARD_URL).origin;

const STYLES = `
:root { --ink: #1d2433; --muted: #5b6478; --line: #dfe3ea; --accent: #2f6fde; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.45 sans-serif; color: var(--ink); background: #f5f7fa; }
header { display: flex; align-items: center; gap: 16px; padding: 12px 24px;
         background: #fff; border-bottom: 1px solid var(--line); }
header h1 { font-size: 18px; margin: 0; flex: 1; }
nav a { color: var(--muted); margin-right: 14px; text-decoration: none; }
main { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; padding: 24px; }
.card { background: #fff; border: 1px solid var(--line); border-radius: 8px; padding: 16px; }
.card .value { font-size: 28px; font-weight: 600; }
.card .delta { color: #1a7f37; }
.wide { grid-column: 1 / -1; }
table { width: 100%; border-collapse: collapse; }
th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid var(--line); }
th { color: var(--muted); font-weight: 500; }
.bar { height: 6px; background: var(--line); border-radius: 3px; }
.bar span { display: block; height: 100%; background: var(--accent); border-radius: 3px; }
`;

const CHART = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 160" width="600" height="160">
<rect width="600" height="160" fill="#fff"/>
<polyline fill="none" stroke="#2f6fde" stroke-width="3"
 points="0,120 50,110 100,118 150,90 200,96 250,70 300,76 350,52 400,60 450,40 500,48 550,30 600,36"/>
<polyline fill="none" stroke="#9aa4b8" stroke-width="2" stroke-dasharray="6 4"
 points="0,130 100,126 200,120 300,112 400,104 500,96 600,90"/>
</svg>`;

// Fills the table from data, as a dashboard's own script would.
const SCRIPT = `
(function () {
  const rows = [];
  for (let i = 1; i <= 24; i++) {
    const share = (i * 37) % 100;
    rows.push('<tr><td>Project ' + i + '</td><td>' + (i * 131 % 997) + '</td><td>' +
              (share / 10).toFixed(1) + ' h</td><td><div class="bar"><span style="width:' +
              share + '%"></span></div></td></tr>');
  }
  document.getElementById('projects').insertAdjacentHTML('beforeend', rows.join(''));
})();
`;

const CARDS = [
  ['Open tasks', '128', '+4 today'],
  ['Hours this week', '31.5', '+2.5'],
  ['Invoices due', '7', '2 overdue'],
]
  .map(([label, value, delta]) =>
    `<section class="card"><div>${label}</div><div class="value">${value}</div>` +
    `<div class="delta">${delta}</div></section>`)
  .join('\n');

// The page's own view of the navigation, sent from its load handler:
// timeOrigin is the navigation start on the wall clock (ms since the epoch).
const LOAD_HANDLER = `
addEventListener('load', () => {
  const nav = performance.getEntriesByType('navigation')[0];
  fetch(${JSON.stringify(LOADED_PATH)}, {
    method: 'POST',
    cache: 'no-store',
    body: JSON.stringify({
      timeOrigin: performance.timeOrigin,
      requestStart: nav ? nav.requestStart : null,
      responseStart: nav ? nav.responseStart : null,
      responseEnd: nav ? nav.responseEnd : null,
      domContentLoaded: nav ? nav.domContentLoadedEventStart : null,
      loadEventStart: nav ? nav.loadEventStart : performance.now(),
      userAgent: navigator.userAgent,
    }),
  });
});
`;

const HTML = `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<title>Dashboard</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="stylesheet" href="/assets/dashboard.css">
<script>${LOAD_HANDLER}</script>
</head><body>
<header><h1>Dashboard</h1>
<nav><a href="/dashboard">Overview</a><a href="/projects">Projects</a><a href="/invoices">Invoices</a></nav>
</header>
<main>
${CARDS}
<section class="card wide"><h2>Activity</h2><img src="/assets/chart.svg" alt="Activity chart" width="600" height="160"></section>
<section class="card wide"><h2>Projects</h2>
<table id="projects"><tr><th>Name</th><th>Tasks</th><th>Time</th><th>Share</th></tr></table>
</section>
</main>
<script src="/assets/dashboard.js"></script>
</body></html>
`;

// What an ordinary service sends: the document is revalidated on every load
// (no-cache with an ETag, so a warm start gets a 304 without a body); the
// versioned assets may be used from the cache for a day, and carry ETags too
// for a client that revalidates them all the same.
const DOCUMENT_CACHING = { 'cache-control': 'no-cache' };
const ASSET_CACHING = { 'cache-control': 'public, max-age=86400' };

// A strong validator for `body`: the same bytes always give the same tag.
export function etagOf(body) {
  return `"${createHash('sha256').update(body).digest('base64url').slice(0, 22)}"`;
}

// True when the request's If-None-Match names `etag` (a list, weak
// validators or "*" included), so a 304 answers it.
export function matchesEtag(ifNoneMatch, etag) {
  if (typeof ifNoneMatch !== 'string') return false;
  const wanted = ifNoneMatch.split(',').map((tag) => tag.trim().replace(/^W\//, ''));
  return wanted.includes('*') || wanted.includes(etag);
}

// A route that answers 200 with the body and its validator, or 304 (no body)
// when the client already holds these bytes.
function cacheable(headers, body) {
  const etag = etagOf(body);
  return (request) => (matchesEtag(request.headers['if-none-match'], etag)
    ? { status: 304, headers: { ...headers, etag }, body: '' }
    : { headers: { ...headers, etag }, body });
}

// The dashboard's own paths (the document and its assets), for counting how
// a launch got them.
export const DASHBOARD_PATHS = ['/dashboard', '/assets/dashboard.css', '/assets/dashboard.js', '/assets/chart.svg'];

// Serves the dashboard and its assets on `web` (a TestWeb).
export function serveDashboard(web) {
  web.route(DASHBOARD_URL, cacheable({ ...DOCUMENT_CACHING, 'content-type': 'text/html; charset=utf-8' }, HTML));
  web.route(`${ORIGIN}/assets/dashboard.css`,
            cacheable({ ...ASSET_CACHING, 'content-type': 'text/css' }, STYLES));
  web.route(`${ORIGIN}/assets/dashboard.js`,
            cacheable({ ...ASSET_CACHING, 'content-type': 'text/javascript' }, SCRIPT));
  web.route(`${ORIGIN}/assets/chart.svg`,
            cacheable({ ...ASSET_CACHING, 'content-type': 'image/svg+xml' }, CHART));
}

export const LOADED_URL = `${ORIGIN}${LOADED_PATH}`;
