// The image module as the dashboard sees it in the real app: images made
// from pixels, from PNG bytes and from files in the app's folders, read back
// exactly; damaged and oversize pictures, paths out of the app's folders and
// bad arguments refused with their texts, the app running on; images that
// end with resources|close and with their document; foreign origins refused.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { bridgePage } from './lib/bridge-pages.mjs';
import { useHarness } from './lib/harness.mjs';
import { png, pngHeader } from './lib/png.mjs';

const h = useHarness();
const IDENTIFIER = 'com.taverix.desktop';

const ok = (value) => ({ ok: true, value });
const refused = (error) => ({ ok: false, error, type: 'string' });

// 2x2: red, green / blue, half-transparent white.
const PIXELS = Buffer.from([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128]);
const PNG = png(2, 2, PIXELS);
// A different picture for the files, so each source is told apart.
const FILE_PIXELS = Buffer.from([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24]);
const FILE_PNG = png(3, 2, FILE_PIXELS);
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// The page's helper: invoke one image command.
const CALL = `const call = (name, args) => settle(__TAVERIX__.core.invoke('plugin:image|' + name, args));`;

function appFolders(profile) {
  return {
    data: join(profile.XDG_DATA_HOME, IDENTIFIER),
    config: join(profile.XDG_CONFIG_HOME, IDENTIFIER),
    cache: join(profile.XDG_CACHE_HOME, IDENTIFIER),
  };
}

test('every image command answers: pixels, PNG bytes and app files read back exactly', async () => {
  const profile = h.profile();
  const folders = appFolders(profile);
  mkdirSync(join(folders.data, 'icons'), { recursive: true });
  writeFileSync(join(folders.data, 'icons', 'dot.png'), FILE_PNG);
  symlinkSync('icons/dot.png', join(folders.data, 'link.png'));
  mkdirSync(folders.cache, { recursive: true });
  writeFileSync(join(folders.cache, 'cached.png'), PNG);
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'images',
    probe: `${CALL}
      const out = {};
      const readBack = async (made) => made.ok
        ? { made, rgba: await call('rgba', { rid: made.value }), size: await call('size', { rid: made.value }) }
        : { made };
      out.made = await readBack(await call('new', { rgba: ${JSON.stringify(b64(PIXELS))}, width: 2, height: 2 }));
      out.bytes = await readBack(await call('from_bytes', { bytes: ${JSON.stringify(b64(PNG))} }));
      out.file = await readBack(await call('from_path', { path: ${JSON.stringify(join(folders.data, 'icons', 'dot.png'))} }));
      out.cached = await readBack(await call('from_path', { path: ${JSON.stringify(join(folders.cache, 'cached.png'))} }));
      // Through a link that stays inside, and with ".." that stays inside.
      out.linked = await readBack(await call('from_path', { path: ${JSON.stringify(join(folders.data, 'link.png'))} }));
      out.dotted = await readBack(await call('from_path', { path: ${JSON.stringify(`${folders.data}/icons/../icons/./dot.png`)} }));
      return out;`,
  }), { report: 'images', profile });

  const rids = [];
  const expect = (name, width, height, pixels) => {
    const got = seen[name];
    assert.equal(got.made.ok, true, `${name}: ${JSON.stringify(got.made)}`);
    assert.ok(Number.isInteger(got.made.value) && got.made.value > 0, `${name}: rid ${got.made.value}`);
    rids.push(got.made.value);
    assert.deepEqual(got.size, ok({ width, height }), name);
    assert.deepEqual(got.rgba, ok(b64(pixels)), name);
  };
  expect('made', 2, 2, PIXELS);
  expect('bytes', 2, 2, PIXELS);
  expect('file', 3, 2, FILE_PIXELS);
  expect('cached', 2, 2, PIXELS);
  expect('linked', 3, 2, FILE_PIXELS);
  expect('dotted', 3, 2, FILE_PIXELS);
  assert.equal(new Set(rids).size, rids.length, `distinct rids: ${rids}`);
  assert.ok(app.running, app.output());
  assert.equal(app.stderr + app.stdout, '', app.output());
});

// Damaged and oversize pictures, bad base64 and bad arguments: [command,
// arguments, error text (null: any "could not be decoded")].
function badCalls() {
  const damaged = Buffer.from(PNG);
  damaged[damaged.length - 20] ^= 0xff; // inside the image data: its CRC fails
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><rect width="2" height="2"/></svg>';
  return [
    ['from_bytes', { bytes: b64(damaged) }, null],
    ['from_bytes', { bytes: b64(PNG.subarray(0, PNG.length - 20)) }, 'image could not be decoded: the data ends before the picture does'],
    ['from_bytes', { bytes: b64(pngHeader(20000, 20000)) }, 'image is 20000×20000: larger than 16384 on a side'],
    ['from_bytes', { bytes: b64(pngHeader(16385, 1)) }, 'image is 16385×1: larger than 16384 on a side'],
    ['from_bytes', { bytes: b64(pngHeader(10000, 10000)) }, 'image is 10000×10000: larger than 256 MiB of RGBA'],
    ['from_bytes', { bytes: b64(pngHeader(0, 3)) }, 'image is 0×3: it has no pixels'],
    ['from_bytes', { bytes: b64(Buffer.from(svg)) }, 'image could not be decoded: it is not a PNG, JPEG, GIF, ICO or BMP file'],
    ['from_bytes', { bytes: '' }, 'image could not be decoded: there is no data'],
    ['from_bytes', { bytes: 'iVBO%w0K' }, 'invalid args `bytes` for command `from_bytes`: not valid base64: `%` at offset 4 is not a base64 character'],
    ['from_bytes', { bytes: 'iVBORw0' }, 'invalid args `bytes` for command `from_bytes`: not valid base64: its length (7) is not a multiple of 4'],
    ['from_bytes', { bytes: [137, 80] }, 'invalid args `bytes` for command `from_bytes`: expected a string, got array'],
    ['from_bytes', {}, 'invalid args `bytes` for command `from_bytes`: missing required key'],
    ['new', { rgba: b64(PIXELS.subarray(0, 15)), width: 2, height: 2 }, 'invalid args `rgba` for command `new`: expected 16 bytes (2×2×4), got 15'],
    ['new', { rgba: b64(PIXELS), width: 4, height: 4 }, 'invalid args `rgba` for command `new`: expected 64 bytes (4×4×4), got 16'],
    ['new', { rgba: b64(PIXELS), width: 0, height: 2 }, 'invalid args `width` for command `new`: expected an integer from 1 to 16384, got 0'],
    ['new', { rgba: b64(PIXELS), width: 2, height: 16385 }, 'invalid args `height` for command `new`: expected an integer from 1 to 16384, got 16385'],
    ['new', { rgba: b64(PIXELS), width: '2', height: 2 }, 'invalid args `width` for command `new`: expected an integer, got string'],
    ['new', { rgba: b64(PIXELS), width: 2.5, height: 2 }, 'invalid args `width` for command `new`: expected an integer, got number'],
    ['new', { rgba: 'AAAA====', width: 1, height: 1 }, 'invalid args `rgba` for command `new`: not valid base64: `=` at offset 4 comes before the end'],
    ['new', { width: 1, height: 1 }, 'invalid args `rgba` for command `new`: missing required key'],
    ['rgba', { rid: 'x' }, 'invalid args `rid` for command `rgba`: expected an integer, got string'],
    ['rgba', { rid: 987654 }, 'resource id 987654 is invalid'],
    ['size', { rid: -1 }, 'resource id -1 is invalid'],
    ['size', {}, 'invalid args `rid` for command `size`: missing required key'],
    ['from_path', { path: 'dot.png' }, 'invalid args `path` for command `from_path`: expected an absolute path'],
    ['from_path', { path: 7 }, 'invalid args `path` for command `from_path`: expected a string, got number'],
    ['no_such_command', {}, 'Command plugin:image|no_such_command not allowed by ACL'],
  ];
}

test('damaged and oversize images and bad arguments are refused with clear texts; the app answers on', async () => {
  const BAD = badCalls();
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'bad',
    probe: `${CALL}
      const out = [];
      for (const [name, args] of ${JSON.stringify(BAD.map(([name, args]) => [name, args]))}) out.push(await call(name, args));
      const after = await call('new', { rgba: 'AQIDBA==', width: 1, height: 1 });
      return { out, after, afterSize: after.ok ? await call('size', { rid: after.value }) : null };`,
  }), { report: 'bad' });
  BAD.forEach(([name, args, error], i) => {
    const label = `${name} ${JSON.stringify(args).slice(0, 80)}`;
    if (error !== null) return assert.deepEqual(seen.out[i], refused(error), label);
    assert.equal(seen.out[i].ok, false, label);
    assert.match(seen.out[i].error, /^image could not be decoded: /, label);
  });
  assert.deepEqual(seen.afterSize, ok({ width: 1, height: 1 }));
  assert.ok(app.running, app.output());
  assert.equal(app.stderr + app.stdout, '', app.output());
});

test('from_path reads only the app\'s own folders: other files, links out, ".." and prefixes are refused', async () => {
  const profile = h.profile();
  const folders = appFolders(profile);
  mkdirSync(folders.data, { recursive: true });
  mkdirSync(folders.config, { recursive: true });
  writeFileSync(join(folders.config, 'inside.png'), PNG);
  // A real picture just outside the app's folder, in a look-alike folder,
  // and links that lead out.
  writeFileSync(join(profile.XDG_DATA_HOME, 'outside.png'), PNG);
  mkdirSync(`${folders.data}-evil`, { recursive: true });
  writeFileSync(join(`${folders.data}-evil`, 'x.png'), PNG);
  symlinkSync('/etc/passwd', join(folders.data, 'passwd-link'));
  symlinkSync(join(profile.XDG_DATA_HOME, 'outside.png'), join(folders.data, 'outside-link.png'));
  symlinkSync(profile.XDG_DATA_HOME, join(folders.data, 'up'));
  mkdirSync(join(folders.data, 'folder'));
  execFileSync('mkfifo', [join(folders.data, 'pipe.png')]);
  writeFileSync(join(folders.data, 'text.png'), 'not a picture');

  const outside = (path) => `path \`${path}\` is outside the app's folders`;
  const CASES = [
    ['/etc/passwd', outside('/etc/passwd')],
    [join(folders.data, 'passwd-link'), outside(join(folders.data, 'passwd-link'))],
    [join(folders.data, 'outside-link.png'), outside(join(folders.data, 'outside-link.png'))],
    [join(folders.data, 'up', 'outside.png'), outside(join(folders.data, 'up', 'outside.png'))],
    [`${folders.data}/../outside.png`, outside(`${folders.data}/../outside.png`)],
    [`${folders.data}/../../../../../../etc/passwd`, outside(`${folders.data}/../../../../../../etc/passwd`)],
    [`${folders.data}/missing/../../outside.png`, outside(`${folders.data}/missing/../../outside.png`)],
    [join(`${folders.data}-evil`, 'x.png'), outside(join(`${folders.data}-evil`, 'x.png'))],
    ['/nonexistent/secret.png', outside('/nonexistent/secret.png')],
    [join(folders.data, 'up', 'no-such-file'), outside(join(folders.data, 'up', 'no-such-file'))],
    [folders.data, outside(folders.data)],
    [join(folders.data, 'missing.png'), `image file \`${join(folders.data, 'missing.png')}\` could not be read: No such file or directory`],
    [join(folders.data, 'folder'), `image file \`${join(folders.data, 'folder')}\` is not a regular file`],
    [join(folders.data, 'pipe.png'), `image file \`${join(folders.data, 'pipe.png')}\` is not a regular file`],
    [join(folders.data, 'text.png'), 'image could not be decoded: it is not a PNG, JPEG, GIF, ICO or BMP file'],
  ];
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'paths',
    probe: `${CALL}
      const out = [];
      for (const [path] of ${JSON.stringify(CASES)}) out.push(await call('from_path', { path }));
      const inside = await call('from_path', { path: ${JSON.stringify(join(folders.config, 'inside.png'))} });
      return { out, insideSize: inside.ok ? await call('size', { rid: inside.value }) : inside };`,
  }), { report: 'paths', profile });
  CASES.forEach(([path, error], i) => assert.deepEqual(seen.out[i], refused(error), path));
  assert.deepEqual(seen.insideSize, ok({ width: 2, height: 2 }), 'the config folder is the app\'s too');
  assert.ok(app.running, app.output());
});

test('an image ends with resources|close and with its document; its rid is never reused', async () => {
  const { app } = await h.openDashboard(bridgePage({
    report: 'load',
    probe: `${CALL}
      const load = Number(sessionStorage.getItem('load') || 0) + 1;
      sessionStorage.setItem('load', String(load));
      const made = await call('new', { rgba: 'AQIDBA==', width: 1, height: 1 });
      if (load === 1) {
        const closed = await call('new', { rgba: 'AQIDBA==', width: 1, height: 1 });
        const close = await settle(__TAVERIX__.core.invoke('plugin:resources|close', { rid: closed.value }));
        const afterClose = { size: await call('size', { rid: closed.value }), rgba: await call('rgba', { rid: closed.value }) };
        const again = await settle(__TAVERIX__.core.invoke('plugin:resources|close', { rid: closed.value }));
        sessionStorage.setItem('kept', String(made.value));
        setTimeout(() => window.probeReported.then(() => location.reload()), 0);
        return { load, made, closed: closed.value, close, afterClose, again };
      }
      const kept = Number(sessionStorage.getItem('kept'));
      return { load, kept, made, old: await call('size', { rid: kept }) };`,
  }));
  const first = await h.web.waitForReport('load');
  assert.equal(first.load, 1, JSON.stringify(first));
  assert.deepEqual(first.close, ok(null));
  assert.deepEqual(first.afterClose, {
    size: refused(`resource id ${first.closed} is invalid`),
    rgba: refused(`resource id ${first.closed} is invalid`),
  });
  assert.deepEqual(first.again, refused(`resource id ${first.closed} is invalid`));

  const second = await h.web.waitForReport('load');
  assert.equal(second.load, 2, JSON.stringify(second));
  assert.equal(second.kept, first.made.value);
  assert.deepEqual(second.old, refused(`resource id ${second.kept} is invalid`), 'gone with its document');
  assert.ok(second.made.value > first.closed, `a new rid: ${second.made.value}`);
  assert.ok(app.running, app.output());
});

test('from a foreign origin every image command is refused', async () => {
  const FOREIGN = 'https://foreign.example/page';
  const NAMES = ['from_bytes', 'from_path', 'new', 'rgba', 'size'];
  const ARGS = {
    from_bytes: { bytes: b64(PNG) }, from_path: { path: '/etc/passwd' },
    new: { rgba: b64(PIXELS), width: 2, height: 2 }, rgba: { rid: 1 }, size: { rid: 1 },
  };
  h.web.route(FOREIGN, bridgePage({
    report: 'foreign',
    probe: `
      const out = {};
      for (const [name, args] of Object.entries(${JSON.stringify(ARGS)})) {
        out[name] = await settle(__TAVERIX__.core.invoke('plugin:image|' + name, args));
      }
      return out;`,
  }));
  const { app } = await h.openDashboard(bridgePage({ report: 'dash', probe: 'return 1;', next: FOREIGN }));
  const seen = await h.web.waitForReport('foreign');
  for (const name of NAMES) {
    assert.deepEqual(seen[name], refused(`Command plugin:image|${name} not allowed by ACL`), name);
  }
  assert.ok(app.running, app.output());
});

test('a large image decodes off the UI thread: other calls are answered meanwhile, image calls in call order', async () => {
  const profile = h.profile();
  const folders = appFolders(profile);
  mkdirSync(folders.data, { recursive: true });
  // 16384×4096, just inside the limits (256 MiB of RGBA): seconds of decoding.
  const big = join(folders.data, 'big.png');
  writeFileSync(big, png(16384, 4096, Buffer.alloc(16384 * 4096 * 4, 7)));
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'large',
    probe: `${CALL}
      const order = [];
      let decoding = true;
      const large = call('from_path', { path: ${JSON.stringify(big)} }).then((r) => { decoding = false; order.push('large'); return r; });
      const small = call('from_bytes', { bytes: ${JSON.stringify(b64(PNG))} }).then((r) => { order.push('small'); return r; });
      // The app's name, one call after another, while the large one decodes.
      let answeredMeanwhile = 0;
      while (decoding) {
        const name = await settle(__TAVERIX__.core.invoke('plugin:app|name'));
        if (name.ok && decoding) answeredMeanwhile++;
      }
      const made = await large;
      return { made, size: made.ok ? await call('size', { rid: made.value }) : null, small: await small, order, answeredMeanwhile };`,
  }), { report: 'large', profile, timeoutMs: 120000 });
  assert.equal(seen.made.ok, true, JSON.stringify(seen.made));
  assert.deepEqual(seen.size, ok({ width: 16384, height: 4096 }));
  assert.equal(seen.small.ok, true, JSON.stringify(seen.small));
  assert.deepEqual(seen.order, ['large', 'small'], 'the page\'s image calls answered in call order');
  assert.ok(seen.answeredMeanwhile >= 2, `calls answered while it decoded: ${seen.answeredMeanwhile}`);
  assert.ok(app.running, app.output());
});
