// Downloads from the dashboard: the real app in a real window, files served
// on HTTPS origins on loopback, the notify-recorder as the notification
// server and a fake file manager on the test's private session bus, and
// dbus-monitor listening for the launcher's progress.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { DASHBOARD_URL, useHarness } from './lib/harness.mjs';
import { startHelper } from './lib/helper.mjs';
import { DrivenPages } from './lib/notify-pages.mjs';

const h = useHarness();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const APP_URI = 'application://com.taverix.desktop.desktop';
const FILES = 'https://taverix.com/files';

// ------------------------------------------------------------------ helpers

// A fresh profile whose user-dirs.dirs names a download folder that does not
// exist yet (the app makes it); a space in its path on purpose.
function profileWithDownloads() {
  const profile = h.profile();
  const folder = join(profile.root, 'My Downloads');
  writeFileSync(join(profile.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${folder}"\n`);
  return { profile, folder };
}

// Every entry under `folder`, hidden ones and those in subfolders included.
function everything(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true }).sort();
}

// The app on a driven dashboard; resolves once the page has said hello.
async function openDashboard(profile) {
  const driven = new DrivenPages(h.web);
  driven.serve(DASHBOARD_URL);
  const app = h.launchApp({ profile });
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the app ended (${signal ?? `status ${code}`})\n${app.output()}`);
  });
  ended.catch(() => {});
  const page = await Promise.race([driven.nextPage(), ended]);
  return { app, page };
}

// Page code that clicks a link to `href`, with a download attribute when
// `download` is given.
function clickLink(href, download) {
  return clickLinkTo(JSON.stringify(href), download);
}

// The same, with the link's address given as a page expression.
function clickLinkTo(hrefExpression, download) {
  return `
    const a = document.createElement('a');
    a.href = ${hrefExpression};
    ${download === undefined ? '' : `a.download = ${JSON.stringify(download)};`}
    document.body.append(a);
    a.click();
    a.remove();
    return true;`;
}

// A program on the test bus whose output the test reads line by line:
// `lines` holds all of it, and waitLine(pattern) resolves once a line
// matches `pattern` (taking none).
function startLines(t, program, args) {
  const helper = startHelper(program, args, { t });
  return {
    lines: helper.lines,
    waitLine: (pattern, waitMs = 15000) => helper.waitLine(pattern, { waitMs, take: 'none' }),
  };
}

// The launcher's Update signals in dbus-monitor's output, in order:
// [{ uri, progress, visible }].
function launcherUpdates(lines) {
  const updates = [];
  let current = null;
  for (const line of lines) {
    if (/^(signal|method|error)/.test(line)) {
      current = /member=Update/.test(line) && /interface=com\.canonical\.Unity\.LauncherEntry/.test(line)
        ? { uri: null, progress: null, visible: null, key: null }
        : null;
      if (current) updates.push(current);
      continue;
    }
    if (!current) continue;
    let m;
    if ((m = /^\s+string "(.*)"$/.exec(line))) {
      if (current.uri === null) current.uri = m[1];
      else current.key = m[1];
    } else if ((m = /variant\s+double ([-\d.e+]+)/.exec(line)) && current.key === 'progress') {
      current.progress = Number(m[1]);
    } else if ((m = /variant\s+boolean (true|false)/.exec(line)) && current.key === 'progress-visible') {
      current.visible = m[1] === 'true';
    }
  }
  return updates.map(({ key, ...update }) => update);
}

// -------------------------------------------------------------------- tests

test('links, attachments and blobs land in the download folder with their bytes; the page stays', async () => {
  const recorder = await h.startRecorder();
  const { profile, folder } = profileWithDownloads();
  const bytes = randomBytes(300 * 1024);
  const csv = Buffer.from('id,amount\n1,42\n2,"Zürich"\n');
  h.web.route(`${FILES}/data`, { headers: { 'content-type': 'application/octet-stream' }, body: bytes });
  h.web.route(`${FILES}/export`, {
    headers: { 'content-type': 'text/csv', 'content-disposition': 'attachment; filename="report.csv"' },
    body: csv,
  });
  h.web.route(`${FILES}/hostile`, {
    headers: { 'content-type': 'text/plain', 'content-disposition': 'attachment; filename="../../.bashrc"' },
    body: 'echo hi\n',
  });
  const { page } = await openDashboard(profile);
  await page.run('window.marker = "still here"; return true;');

  // A download link.
  await page.run(clickLink(`${FILES}/data`, 'report.csv'));
  await recorder.waitForSummary('Downloaded report.csv', 30000);
  assert.deepEqual(readFileSync(join(folder, 'report.csv')), bytes);

  // A name from the server that tries to leave the folder and to hide
  // (the engine keeps its last segment, ".bashrc"; the leading dot goes).
  await page.run(clickLink(`${FILES}/hostile`, ''));
  await recorder.waitForSummary('Downloaded bashrc', 30000);
  assert.equal(readFileSync(join(folder, 'bashrc'), 'utf8'), 'echo hi\n');

  // A blob the page made, under a name that is taken: a file of its own.
  await page.run(`
    const data = new Uint8Array(70000).map((_, i) => (i * 7) % 256);
    const url = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
    ${clickLinkTo('url', 'report.csv')}`);
  await recorder.waitForSummary('Downloaded report (1).csv', 30000);
  const made = readFileSync(join(folder, 'report (1).csv'));
  assert.equal(made.length, 70000);
  assert.ok(made.every((b, i) => b === (i * 7) % 256), 'the blob bytes');

  // A main-frame navigation to an attachment: a third file of that name.
  // The navigation's start cancels the page's requests in flight (the
  // driver's, too), so the page asks on its own whether the file has come,
  // and then reports what it still has.
  let arrived = false;
  h.web.route(`${FILES}/arrived`, () => ({ status: arrived ? 200 : 404, body: '' }));
  page.run(`
    setTimeout(() => { location.href = ${JSON.stringify(`${FILES}/export`)}; }, 100);
    (async () => {
      for (;;) {
        await sleep(300);
        try {
          if ((await fetch(${JSON.stringify(`${FILES}/arrived`)}, { cache: 'no-store' })).ok) break;
        } catch {}
      }
      report('after-attachment', { marker: window.marker, href: location.href });
    })();
    return true;`).catch(() => {});
  await recorder.waitForSummary('Downloaded report (2).csv', 30000);
  assert.deepEqual(readFileSync(join(folder, 'report (2).csv')), csv);
  arrived = true;

  // The same document is still shown: nothing was loaded in its place.
  assert.deepEqual(await h.web.waitForReport('after-attachment'), { marker: 'still here', href: DASHBOARD_URL });
  assert.equal(h.web.requests.filter((r) => r.url === DASHBOARD_URL).length, 1);

  // One notification per download, no more, even a while later; each one
  // clickable and named after the app.
  await sleep(1000);
  const seen = recorder.notifications();
  assert.deepEqual(seen.map((n) => n.summary), [
    'Downloaded report.csv', 'Downloaded bashrc', 'Downloaded report (1).csv', 'Downloaded report (2).csv',
  ]);
  for (const n of seen) {
    assert.equal(n.app_name, 'Taverix');
    assert.equal(n.hints['desktop-entry'], 'com.taverix.desktop');
    assert.equal(n.actions[0], 'default');
  }
  // Nothing else in the folder: no side file, no staging folder.
  assert.deepEqual(everything(folder), ['bashrc', 'report (1).csv', 'report (2).csv', 'report.csv']);
});

test('a download the server cuts off leaves nothing behind and says it failed', async () => {
  const recorder = await h.startRecorder();
  const { profile, folder } = profileWithDownloads();
  h.web.route(`${FILES}/cut`, {
    headers: { 'content-type': 'application/octet-stream' },
    body: randomBytes(1024 * 1024),
    cutAfter: 256 * 1024,
  });
  const { page } = await openDashboard(profile);
  await page.run('window.marker = "still here"; return true;');
  await page.run(clickLink(`${FILES}/cut`, 'cut.bin'));
  await recorder.waitForSummary('Download of cut.bin failed', 30000);
  assert.deepEqual(everything(folder), []);
  assert.equal(await page.run('return window.marker;'), 'still here');
  await sleep(1000);
  const seen = recorder.notifications();
  assert.equal(seen.length, 1, JSON.stringify(seen));
  assert.deepEqual(seen[0].actions, [], 'nothing to show for a failed download');
});

test('the launcher shows the progress of a slow download; a click shows the file', async (t) => {
  if (!process.env.TAVERIX_FAKE_FILE_MANAGER) throw new Error('TAVERIX_FAKE_FILE_MANAGER is not set');
  const fileManager = startLines(t, process.env.TAVERIX_FAKE_FILE_MANAGER, []);
  await fileManager.waitLine(/^ready$/);
  const monitor = startLines(t, 'dbus-monitor',
    ['--session', "type='signal',interface='com.canonical.Unity.LauncherEntry'"]);
  // The monitor says it is listening by the NameAcquired signal it receives.
  await monitor.waitLine(/member=NameAcquired|member=NameLost/);
  const recorder = await h.startRecorder({ invokeDefaultAfterMs: 100 });
  const { profile, folder } = profileWithDownloads();
  const bytes = randomBytes(2 * 1024 * 1024);
  h.web.route(`${FILES}/slow`, {
    headers: { 'content-type': 'application/octet-stream' },
    body: bytes,
    drip: { chunkBytes: 64 * 1024, intervalMs: 100 },
  });
  const { page } = await openDashboard(profile);
  await page.run(clickLink(`${FILES}/slow`, 'slow.bin'));
  await recorder.waitForSummary('Downloaded slow.bin', 30000);
  assert.deepEqual(readFileSync(join(folder, 'slow.bin')), bytes);

  // The click on the notification asks the file manager to show the file.
  const fileUri = pathToFileURL(join(folder, 'slow.bin')).href;
  assert.equal(await fileManager.waitLine(/^ShowItems /), `ShowItems ${fileUri}`);

  // Shown with progress while it ran, hidden after it.
  await monitor.waitLine(/boolean false/);
  await sleep(500);
  const updates = launcherUpdates(monitor.lines);
  assert.ok(updates.length >= 3, JSON.stringify(updates));
  for (const u of updates) assert.equal(u.uri, APP_URI);
  const running = updates.filter((u) => u.visible);
  assert.ok(running.length >= 2, JSON.stringify(updates));
  assert.ok(running.some((u) => u.progress > 0 && u.progress < 1), JSON.stringify(updates));
  for (let i = 1; i < running.length; i++) assert.ok(running[i].progress >= running[i - 1].progress);
  assert.deepEqual(updates.at(-1), { uri: APP_URI, progress: 0, visible: false });
  console.log(`launcher updates during a ${bytes.length}-byte download in 32 chunks: ${updates.length}`);
});

test('with no download folder set, ~/Downloads; quitting mid-download leaves nothing', async () => {
  const profile = h.profile(); // no user-dirs.dirs
  const folder = join(profile.HOME, 'Downloads');
  h.web.route(`${FILES}/slow`, {
    headers: { 'content-type': 'application/octet-stream' },
    body: randomBytes(4 * 1024 * 1024),
    drip: { chunkBytes: 16 * 1024, intervalMs: 100 },
  });
  const { app, page } = await openDashboard(profile);
  await page.run(clickLink(`${FILES}/slow`, 'slow.bin'));
  // Under way: the engine writes into a hidden folder there.
  const deadline = Date.now() + 30000;
  while (!everything(folder).some((entry) => entry.includes('slow.bin'))) {
    if (Date.now() > deadline) throw new Error(`no download under way in ${folder}: ${everything(folder)}`);
    await sleep(100);
  }
  assert.ok(everything(folder).every((entry) => entry.startsWith('.')), String(everything(folder)));
  app.signal('SIGTERM');
  assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
  assert.deepEqual(everything(folder), []);
});

test("a killed run's staging folder goes at the next start; nothing else does", async (t) => {
  const { profile, folder } = profileWithDownloads();
  h.web.route(`${FILES}/slow`, {
    headers: { 'content-type': 'application/octet-stream' },
    body: randomBytes(4 * 1024 * 1024),
    drip: { chunkBytes: 16 * 1024, intervalMs: 100 },
  });
  const first = await openDashboard(profile);
  await first.page.run(clickLink(`${FILES}/slow`, 'slow.bin'));
  const deadline = Date.now() + 30000;
  let staging;
  while (!(staging = (existsSync(folder) ? readdirSync(folder) : []).find((name) => /^\.taverix-download-/.test(name)))
         || !everything(join(folder, staging)).some((entry) => entry.includes('slow.bin'))) {
    if (Date.now() > deadline) throw new Error(`no download under way in ${folder}: ${everything(folder)}`);
    await sleep(100);
  }
  first.app.signal('SIGKILL');
  assert.equal((await first.app.waitExit()).signal, 'SIGKILL');
  assert.ok(existsSync(join(folder, staging)), 'the killed run left its staging folder');

  // Beside it: the user's own things, look-alikes, a link, and a staging
  // folder that a living process holds (flock(1) standing in for another
  // running instance).
  const mine = {
    'notes.txt': 'notes',
    '.taverix-download-abc12/mine.txt': 'five characters',
    '.taverix-download-abc123.old/mine.txt': 'a suffix',
    'taverix-download-abc123/mine.txt': 'not hidden',
    '.taverix-download-Held01/part.bin': 'being written',
    'elsewhere/keep.txt': 'behind a link',
  };
  for (const [path, text] of Object.entries(mine)) {
    mkdirSync(join(folder, path, '..'), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  for (const name of ['.taverix-download-abc12', '.taverix-download-abc123.old']) writeFileSync(join(folder, name, '.lock'), '');
  symlinkSync(join(folder, 'elsewhere'), join(folder, '.taverix-download-Link01'));
  const holder = spawn('flock', ['--exclusive', join(folder, '.taverix-download-Held01', '.lock'), 'sleep', '600'], { stdio: 'ignore' });
  t.after(() => holder.kill('SIGKILL'));
  const heldDeadline = Date.now() + 10000;
  while (!existsSync(join(folder, '.taverix-download-Held01', '.lock'))) {
    if (Date.now() > heldDeadline) throw new Error('flock made no lock file');
    await sleep(50);
  }

  const second = await openDashboard(profile);
  const goneDeadline = Date.now() + 20000;
  while (existsSync(join(folder, staging))) {
    if (Date.now() > goneDeadline) throw new Error(`${staging} still there: ${everything(folder)}\n${second.app.output()}`);
    await sleep(100);
  }
  await sleep(1000); // the sweep's one pass over the folder is over
  for (const [path, text] of Object.entries(mine)) assert.equal(readFileSync(join(folder, path), 'utf8'), text, path);
  assert.ok(lstatSync(join(folder, '.taverix-download-Link01')).isSymbolicLink());
  assert.equal(readdirSync(folder).filter((name) => name.startsWith('.taverix-download-')).length, 4, String(readdirSync(folder)));
  assert.equal(await second.page.run('return 1 + 1;'), 2);
});
