// Pages that a test drives while they stay loaded: each load of a driven page
// says hello (with what its first inline script saw), then long-polls its own
// origin for pieces of script, runs each as the body of an async function in
// the page and reports the outcome. A test thus keeps one app and one page
// and asks it several things in turn, across navigations and reloads.
//
//   const driven = new DrivenPages(h.web);
//   driven.serve('https://taverix.com/dashboard', { early: 'return Notification.permission;' });
//   h.launchApp();
//   const page = await driven.nextPage();      // { early, href, run() }
//   const title = await page.run('return document.title;');
//
// A page only ever takes the scripts addressed to its own load, so a poll
// left behind by a page that has gone away takes nothing of the next one.

import { REPORT_FUNCTION } from './pages.mjs';

const POLL_PATH = '/__drive/next';
const HELLO = 'drive-hello';
const POLL_HOLD_MS = 5000; // an idle poll is answered empty after this long

// Page-side helpers every driven page (and the snippets run in it) can use.
export const PAGE_HELPERS = `
function sleep(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
// Which Notification constructor this is: the app's bridge ("bridge"), the
// notification service's own page script ("service"), the engine's own
// ("engine"), none at all ("none"), or something else ("other").
function notificationKind(N) {
  if (N === undefined) return 'none';
  if (typeof N !== 'function') return 'other:' + typeof N;
  if (/\\[native code\\]/.test(Function.prototype.toString.call(N))) return 'engine';
  var d = Object.getOwnPropertyDescriptor(N, 'permission');
  var events = N.prototype && typeof N.prototype.dispatchEvent === 'function';
  if (d && d.get && !d.enumerable && !d.set && N.maxActions === 0 && events) return 'bridge';
  if (d && d.get && d.enumerable && N.maxActions === 0 && !events) return 'service';
  return 'other';
}
// Waits until Notification.permission reads \`want\` (or the deadline passes)
// and gives what it read last.
async function permissionBecomes(want, ms) {
  var deadline = Date.now() + (ms || 10000);
  while (Notification.permission !== want && Date.now() < deadline) await sleep(20);
  return Notification.permission;
}
// The rejection text of a promise that should reject, or {resolved: value}.
async function rejection(promise) {
  try { return { resolved: await promise }; } catch (e) { return String(e); }
}
`;

function driverScript() {
  return `
${REPORT_FUNCTION}
(function () {
  var session = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var AsyncFunction = (async function () {}).constructor;
  function describeError(e) {
    return String((e && e.stack) ? e + '\\n' + e.stack : e);
  }
  async function runOne(command) {
    var outcome;
    try {
      var value = await new AsyncFunction(command.code)();
      outcome = { ok: true, value: value === undefined ? null : value };
    } catch (e) {
      outcome = { ok: false, error: describeError(e) };
    }
    await report('drive-' + session + '-' + command.id, outcome);
  }
  async function poll() {
    for (;;) {
      var answer;
      try {
        answer = await fetch(${JSON.stringify(POLL_PATH)} + '?s=' + session, { method: 'POST', cache: 'no-store' });
      } catch (e) {
        await sleep(200);
        continue;
      }
      if (answer.status === 204) continue;
      if (answer.status !== 200) {
        await sleep(500);
        continue;
      }
      var command = await answer.json();
      runOne(command); // in parallel with the next poll
    }
  }
  report(${JSON.stringify(HELLO)}, {
    session: session,
    href: location.href,
    early: window.__early === undefined ? null : window.__early,
  }).then(poll);
})();
`;
}

// The HTML of a driven page. `early` is the body of a plain function run by
// the page's first inline script (before anything else of the page); what it
// returns comes with the hello. `head` and `body` are more markup.
export function drivenPage({ early = 'return null;', head = '', body = '', title = 'Driven page' } = {}) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${title}</title>
<script>
${PAGE_HELPERS}
window.__early = (function () {
  try { ${early} } catch (e) { return { earlyError: String(e) }; }
})();
</script>
<script>${driverScript()}</script>
${head}</head><body>${body}</body></html>`;
}

export class DrivenPages {
  #web;
  #queues = new Map(); // session -> [{ id, code }]
  #waiting = new Map(); // session -> resolve of the held poll
  #nextId = 1;
  #defaults;

  // `defaults`: options of drivenPage() for every page served.
  constructor(web, defaults = {}) {
    this.#web = web;
    this.#defaults = defaults;
  }

  // Serves a driven page at `url` (see drivenPage for the options; `headers`
  // are extra response headers) and the polling endpoint on its origin.
  serve(url, { headers = {}, ...options } = {}) {
    this.#web.route(url, {
      headers: { 'cache-control': 'no-store', ...headers },
      body: drivenPage({ ...this.#defaults, ...options }),
    });
    const origin = new URL(url).origin;
    this.#web.route(`${origin}${POLL_PATH}`, (request) => this.#poll(request, headers));
    return this;
  }

  // The next page load that says hello: { session, href, early, run(code) }.
  async nextPage(timeoutMs = 30000) {
    const hello = await this.#web.waitForReport(HELLO, timeoutMs);
    return {
      ...hello,
      run: (code, runTimeoutMs) => this.run(hello.session, code, runTimeoutMs),
      // Starts a navigation from the page itself and waits for the next
      // hello. (The leaving page's report of the step may never come.)
      navigate: (target) => {
        this.#send(hello.session, `setTimeout(function () { location.assign(${JSON.stringify(target)}); }, 0);`);
        return this.nextPage(timeoutMs);
      },
      reload: () => {
        this.#send(hello.session, 'setTimeout(function () { location.reload(); }, 0);');
        return this.nextPage(timeoutMs);
      },
    };
  }

  // Runs `code` (the body of an async function) in the page load `session`
  // and resolves with what it returns; rejects with the page's error.
  async run(session, code, timeoutMs = 30000) {
    const id = this.#send(session, code);
    const outcome = await this.#web.waitForReport(`drive-${session}-${id}`, timeoutMs);
    if (!outcome.ok) throw new Error(`the page failed: ${outcome.error}`);
    return outcome.value;
  }

  #send(session, code) {
    const id = this.#nextId++;
    const queue = this.#queues.get(session) ?? [];
    queue.push({ id, code });
    this.#queues.set(session, queue);
    this.#wake(session);
    return id;
  }

  #wake(session) {
    const resolve = this.#waiting.get(session);
    if (!resolve) return;
    const queue = this.#queues.get(session);
    if (!queue || queue.length === 0) return;
    this.#waiting.delete(session);
    resolve(queue.shift());
  }

  async #poll(request, headers) {
    const session = new URLSearchParams(request.query).get('s') || '';
    const answer = (command) => command
      ? { headers: { ...headers, 'content-type': 'application/json', 'cache-control': 'no-store' },
          body: JSON.stringify(command) }
      : { status: 204, headers: { ...headers, 'cache-control': 'no-store' }, body: '' };
    const queue = this.#queues.get(session);
    if (queue && queue.length > 0) return answer(queue.shift());
    // One held poll per page load; a newer one replaces an older one.
    this.#waiting.get(session)?.(undefined);
    const command = await new Promise((resolve) => {
      const timer = setTimeout(() => {
        if (this.#waiting.get(session) === done) this.#waiting.delete(session);
        resolve(undefined);
      }, POLL_HOLD_MS);
      const done = (value) => {
        clearTimeout(timer);
        resolve(value);
      };
      this.#waiting.set(session, done);
    });
    return answer(command);
  }
}
