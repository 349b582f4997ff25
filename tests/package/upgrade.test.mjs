// An upgrade of the installed package while the app runs, as APT does it
// from the Taverix repository. repository.sh runs this file in its
// disposable root, with the older package installed:
//
//   TAVERIX_BIN       /usr/bin/taverix
//   TAVERIX_UPGRADE   the shell command that upgrades it (apt-get update &&
//                     apt-get upgrade)
//   TAVERIX_VERSIONS  "OLD NEW": the installed version and the one after
//
// The running app goes on: the upgrade replaces its program under it, and its
// page, loaded again, still reaches it; it closes with status 0. The next
// start is the new version, with the cookies and local storage the old one
// kept.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readlinkSync } from 'node:fs';
import { test } from 'node:test';

import { DASHBOARD_URL, useHarness } from '../e2e/lib/harness.mjs';
import { probePage } from '../e2e/lib/pages.mjs';

const h = useHarness();
const [OLD, NEW] = (process.env.TAVERIX_VERSIONS || '').split(' ');
const NEXT_URL = 'https://taverix.com/next';

// What the page sees of the app and of its website data.
const LOOK = `
  return {
    version: await __TAVERIX__.core.invoke('plugin:app|version'),
    cookie: document.cookie,
    stored: localStorage.getItem('kept'),
  };`;

// The page of the first document: it keeps a cookie and an entry in local
// storage, reports, then loads itself again once NEXT_URL answers.
const FIRST = probePage({
  report: 'before',
  probe: `
    document.cookie = 'kept=1; Max-Age=86400; Path=/; Secure; SameSite=Lax';
    localStorage.setItem('kept', 'yes');
    (async () => {
      for (;;) {
        const next = await fetch('/next').catch(() => undefined);
        if (next?.ok) return location.reload();
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    })();
    ${LOOK}`,
});

function run(command) {
  return new Promise((resolve) => {
    const child = spawn('sh', ['-c', command], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (text) => { output += text; });
    child.stderr.on('data', (text) => { output += text; });
    child.on('close', (code) => resolve({ code, output }));
  });
}

test('an upgrade under the running app: it goes on, the next start is the new version with the same website data', async () => {
  assert.ok(OLD && NEW && process.env.TAVERIX_UPGRADE, 'TAVERIX_VERSIONS and TAVERIX_UPGRADE are set');
  const profile = h.profile('user');
  const program = process.env.TAVERIX_BIN;

  let phase = 'before';
  h.web.route(NEXT_URL, () => (phase === 'before' ? { status: 404 } : { body: 'go' }));
  const { app, win, seen } = await h.openDashboard(FIRST, { report: 'before', profile });
  assert.deepEqual(seen, { version: OLD, cookie: 'kept=1', stored: 'yes' });

  const upgrade = await run(process.env.TAVERIX_UPGRADE);
  assert.equal(upgrade.code, 0, upgrade.output);
  assert.match(upgrade.output, new RegExp(`Unpacking taverix \\(${NEW.replaceAll('.', '\\.')}\\) over`),
               upgrade.output);
  // The program the app runs is gone from the disk: the new one is there.
  assert.equal(readlinkSync(`/proc/${app.pid}/exe`), `${program} (deleted)`);

  // The running app's page, loaded again, still reaches the (old) app.
  h.web.route(DASHBOARD_URL, probePage({ report: 'reloaded', probe: LOOK }));
  phase = 'after';
  assert.deepEqual(await h.web.waitForReport('reloaded'), { version: OLD, cookie: 'kept=1', stored: 'yes' });
  assert.ok(app.running, app.output());
  await h.x.close(win);
  assert.deepEqual(await app.waitExit(), { code: 0, signal: null }, app.output());
  assert.equal(app.stderr, '', app.output());

  // The next start: the new version, the same website data.
  const next = await h.openDashboard(probePage({ report: 'restarted', probe: LOOK }),
                                     { report: 'restarted', profile });
  assert.deepEqual(next.seen, { version: NEW, cookie: 'kept=1', stored: 'yes' });
  assert.equal(readlinkSync(`/proc/${next.app.pid}/exe`), program);
  await h.x.close(next.win);
  assert.deepEqual(await next.app.waitExit(), { code: 0, signal: null }, next.app.output());
});
