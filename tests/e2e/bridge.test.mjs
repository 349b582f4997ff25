// The page-to-native bridge as pages see it, in the real app: which origins
// may call commands, which commands the grant leaves out, frames of other
// origins calling the transport by hand, and bad calls of every kind. Every
// refusal is a clear text for the page and leaves the app and its window as
// they were.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { useHarness } from './lib/harness.mjs';
import { bridgePage } from './lib/bridge-pages.mjs';
import { NOT_IMPLEMENTED } from './lib/commands.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const notAllowed = (identifier) => `Command ${identifier} not allowed by ACL`;
const notFound = (name) => `Command ${name} not found`;

// The app's identity as the app module answers it, with the bridge global's
// wrapper for each command.
const IDENTITY = [
  { command: 'plugin:app|name', wrapper: 'getName', value: 'Taverix' },
  { command: 'plugin:app|version', wrapper: 'getVersion', value: '0.1.0' },
  { command: 'plugin:app|identifier', wrapper: 'getIdentifier', value: 'com.taverix.desktop' },
];

const IDENTITY_PROBE = `
  const calls = {};
  for (const { command, wrapper } of ${JSON.stringify(IDENTITY)}) {
    calls[command] = {
      invoke: await settle(__TAVERIX__.core.invoke(command)),
      wrapper: await settle(__TAVERIX__.app[wrapper]()),
    };
  }
  return { href: location.href, calls };`;

// The main window visits each of these in turn, starting at the dashboard.
const ORIGINS = [
  { url: 'https://taverix.com/dashboard', allowed: true },
  { url: 'https://eu.taverix.com/eu/reports?tab=1#latest', allowed: true },
  { url: 'https://a.b.c.taverix.com/deep/page', allowed: true },
  { url: 'https://taverix.com:443/port-written-out', allowed: true },
  { url: 'http://taverix.com/plain', allowed: false },
  { url: 'https://evil-taverix.com/lookalike', allowed: false },
  { url: 'https://taverix.com.evil.example/suffix', allowed: false },
  { url: 'https://taverix.com:8443/other-port', allowed: false },
];

test('the service origin and its HTTPS subdomains may call; lookalike origins are refused', async () => {
  const pages = ORIGINS.map((_, i) =>
    bridgePage({ report: `origin-${i}`, probe: IDENTITY_PROBE, next: ORIGINS[i + 1]?.url }));
  ORIGINS.slice(1).forEach(({ url }, i) => h.web.route(url, pages[i + 1]));
  const { app } = await h.openDashboard(pages[0]);

  for (const [i, { url, allowed }] of ORIGINS.entries()) {
    const seen = await h.web.waitForReport(`origin-${i}`);
    assert.equal(seen.href, new URL(url).href, 'the page reported from where it was sent');
    for (const { command, value } of IDENTITY) {
      const expected = allowed
        ? { ok: true, value }
        : { ok: false, error: notAllowed(command), type: 'string' };
      assert.deepEqual(seen.calls[command], { invoke: expected, wrapper: expected },
                       `${command} from ${url}\n${app.output()}`);
    }
  }
  assert.ok(app.running, app.output());
});

test('frames of another origin get no answer from the transport; the dashboard beside them does', async (t) => {
  // Frames get no bridge global, so each calls the transport by hand, then
  // tells the dashboard it is done.
  const FRAME_PROBE = `
    const call = await rawCall('plugin:app|name');
    parent.postMessage('frame-called', '*');
    return { origin: self.origin, bridge: typeof window.__TAVERIX__, call };`;
  h.web.route('https://foreign.example/frame', bridgePage({ report: 'foreign', probe: FRAME_PROBE }));
  // Same site, but a sandboxed frame has an opaque origin ("null").
  h.web.route('https://taverix.com/sandboxed', bridgePage({ report: 'sandboxed', probe: FRAME_PROBE }));

  const dashboard = bridgePage({
    report: 'dashboard',
    probe: `
      await new Promise((resolve) => {
        let called = 0;
        addEventListener('message', (event) => { if (event.data === 'frame-called' && ++called === 2) resolve(); });
      });
      return {
        invoke: await settle(__TAVERIX__.core.invoke('plugin:app|name')),
        bare: await rawCall('plugin:app|name'),
      };`,
    body: `<iframe src="https://foreign.example/frame"></iframe>
           <iframe sandbox="allow-scripts" src="/sandboxed"></iframe>`,
  });
  const { app } = await h.openDashboard(dashboard);

  for (const [report, origin] of [['foreign', 'https://foreign.example'], ['sandboxed', 'null']]) {
    const seen = await h.web.waitForReport(report);
    assert.equal(seen.origin, origin);
    assert.equal(seen.bridge, 'undefined');
    // Either the shell's refusal is readable to the frame, or the engine
    // hides the reply from it; never a result.
    if ('fetchError' in seen.call) {
      t.diagnostic(`${report} frame: the fetch failed (${seen.call.fetchError})`);
    } else {
      t.diagnostic(`${report} frame: status ${seen.call.status}, "${seen.call.text}"`);
      assert.deepEqual(seen.call, { status: 403, text: notAllowed('plugin:app|name') }, `${report} frame`);
    }
  }
  assert.deepEqual(await h.web.waitForReport('dashboard'), {
    invoke: { ok: true, value: 'Taverix' },
    bare: { status: 200, text: '"Taverix"' },
  }, app.output());
});

// From the dashboard: commands the grant leaves out and identifiers it does
// not know are refused; granted notification commands that the service does
// not answer on this desktop get "not found".
const REFUSED = [
  { command: 'plugin:window|close' },
  { command: 'plugin:window|set_title', args: { value: 'Changed by the page' } },
  { command: 'plugin:webview|create_webview',
    args: { options: { label: 'intruder', url: 'https://evil.example/' } } },
  { command: 'plugin:app|app_hide' },
  { command: 'plugin:app|nmae' }, // misspelt: not reported as not found
  { command: 'name' }, // no "plugin:" prefix
  { command: 'plugin:APP|name' }, // identifiers match exactly
  { command: 'plugin:app|name?x=1' },
  { command: 'plugin:app' }, // no command name
];
// "<module>|<name>": granted, but the app answers "not found".
const UNANSWERED = [...NOT_IMPLEMENTED].map((c) => c.split('|'));
const COMMAND_TABLE = [
  ...REFUSED.map(({ command, args }) => ({ command, args, error: notAllowed(command) })),
  ...UNANSWERED.map(([module, name]) => ({ command: `plugin:${module}|${name}`, error: notFound(name) })),
];

test('commands outside the grant are refused from the dashboard, run nothing and log nothing', async () => {
  const { app, win, seen } = await h.openDashboard(
    bridgePage({
      report: 'commands',
      probe: `
        const calls = [];
        for (const { command, args } of ${JSON.stringify(COMMAND_TABLE)}) {
          calls.push(await settle(__TAVERIX__.core.invoke(command, args)));
        }
        return { calls, after: await settle(__TAVERIX__.core.invoke('plugin:app|name')) };`,
    }),
    { report: 'commands' });

  COMMAND_TABLE.forEach(({ command, error }, i) => {
    assert.deepEqual(seen.calls[i], { ok: false, error, type: 'string' }, command);
  });
  assert.deepEqual(seen.after, { ok: true, value: 'Taverix' }, 'a granted call still answers');

  // Give a command that ran by mistake time to reach the X server.
  await sleep(500);
  assert.ok(app.running, app.output());
  assert.deepEqual(await h.x.visibleWindows({ pid: app.pid }), [win], 'the one window is still shown');
  assert.equal((await h.x.properties(win)).netWmName, 'Taverix');
  assert.equal(app.stderr + app.stdout, '', app.output());
});

// Bad calls, made by hand on the transport or through core.invoke; each
// `call` is page code whose promise gives { status, text } or an invoke
// outcome.
const PAD = (bytes) => `'{"pad":"' + 'x'.repeat(${bytes} - 10) + '"}'`;
const BAD_CALLS = [
  { what: 'a body that is not JSON', call: `rawCall(NAME, { method: 'POST', body: '{"title": ' })`,
    error: /not valid JSON/ },
  { what: 'an empty body', call: `rawCall(NAME, { method: 'POST', body: '' })`, error: /not valid JSON/ },
  { what: 'a body that is not UTF-8',
    call: `rawCall(NAME, { method: 'POST', body: new Uint8Array([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]) })`,
    error: /not valid JSON/ },
  { what: 'a JSON array body', call: `rawCall(NAME, { method: 'POST', body: '["x", 1]' })`,
    error: /must be a JSON object/ },
  { what: 'a GET', call: `rawCall(NAME, { method: 'GET' })`, error: /must use POST/ },
  { what: 'a body over 1 MiB', call: `rawCall(NAME, { method: 'POST', body: ${PAD((1 << 20) + 1)} })`,
    error: /larger than 1048576 bytes/ },
  { what: 'no command', call: `rawCall('', { method: 'POST', body: '{}' })`, error: /without a command/ },
  { what: 'invoke with a string for arguments', call: `settle(__TAVERIX__.core.invoke(NAME, 'text'))`,
    error: /must be a JSON object/ },
  { what: 'invoke with arguments that are not JSON', call: `settle(__TAVERIX__.core.invoke(NAME, cyclic))`,
    error: /cannot be sent/ },
  { what: 'invoke with a number for the command', call: `settle(__TAVERIX__.core.invoke(42))`,
    error: /invalid command/ },
];

test('malformed calls get clear errors, and the bridge answers afterwards', async () => {
  const { app, win, seen } = await h.openDashboard(
    bridgePage({
      report: 'bad-calls',
      probe: `
        const NAME = 'plugin:app|name';
        const cyclic = {};
        cyclic.self = cyclic;
        const bad = [];
        for (const call of [${BAD_CALLS.map(({ call }) => `() => ${call}`).join(', ')}]) bad.push(await call());
        return {
          bad,
          exactlyOneMiB: await rawCall(NAME, { method: 'POST', body: ${PAD(1 << 20)} }),
          deeplyNested: await rawCall(NAME, { method: 'POST', body: '{"a":' + '['.repeat(400000) + ']'.repeat(400000) + '}' }),
          after: await settle(__TAVERIX__.core.invoke(NAME)),
          afterBare: await rawCall(NAME),
        };`,
    }),
    { report: 'bad-calls' });

  BAD_CALLS.forEach(({ what, error }, i) => {
    const outcome = seen.bad[i];
    if ('status' in outcome) {
      assert.ok(outcome.status >= 400, `${what}: ${JSON.stringify(outcome)}`);
      assert.match(outcome.text, error, what);
    } else {
      assert.equal(outcome.ok, false, `${what}: ${JSON.stringify(outcome)}`);
      assert.equal(outcome.type, 'string', what);
      assert.match(outcome.error, error, what);
    }
  });
  assert.deepEqual(seen.exactlyOneMiB, { status: 200, text: '"Taverix"' }, 'a body of exactly 1 MiB is taken');
  assert.deepEqual(seen.deeplyNested, { status: 200, text: '"Taverix"' }, 'arguments nested 400000 deep');
  assert.deepEqual(seen.after, { ok: true, value: 'Taverix' });
  assert.deepEqual(seen.afterBare, { status: 200, text: '"Taverix"' });
  assert.ok(app.running, app.output());
  assert.deepEqual(await h.x.visibleWindows({ pid: app.pid }), [win]);
});
