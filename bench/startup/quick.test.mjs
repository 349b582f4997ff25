// bench/run as CI runs it: one quick run of the app and the floor completes
// inside an end-to-end run (its X server and private bus), measures the
// whole process tree of each program and prints a verdict for every target.
// Nothing here depends on how fast or how small anything is.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const RUN = resolve(dirname(fileURLToPath(import.meta.url)), '../run');

function benchRun(args, timeoutMs) {
  return new Promise((done, fail) => {
    const child = spawn(RUN, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => child.kill('SIGTERM'), timeoutMs);
    child.on('error', fail);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      done({ code, signal, stdout, stderr });
    });
  });
}

test('bench/run --quick --warm measures the app and the floor cold and warm and judges every target', { timeout: 280000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'taverix-bench-quick-'));
  try {
    const json = join(dir, 'figures.json');
    const result = await benchRun(['--quick', '--warm', '--json', json], 260000);
    const output = `${result.stdout}\n${result.stderr}`;
    assert.equal(result.code, 0, output);

    const figures = JSON.parse(readFileSync(json, 'utf8'));
    assert.deepEqual(Object.keys(figures.runs).sort(), ['floor', 'floor warm', 'taverix', 'taverix warm']);
    for (const [name, runs] of Object.entries(figures.runs)) {
      assert.equal(runs.length, 1, name);
      const [run] = runs;
      assert.ok(run.startupMs > 0, `${name}: ${JSON.stringify(run)}`);
      // The UI process alone would be one; the engine's web and network
      // processes are its children and count too.
      assert.ok(run.processes >= 3, `${name} counted ${run.processes}: ${run.processNames}`);
      assert.ok(run.processNames.some((p) => /^WebKitWebProces/.test(p)), `${name}: ${run.processNames}`);
      assert.ok(run.pssLoadKiB > 0 && run.pssLaterKiB > 0, `${name}: ${JSON.stringify(run)}`);
      assert.ok(figures.summaries[name].binaryBytes > 0, name);
      // Cold on a fresh profile: every file of the dashboard sent in full.
      // Warm on the profile the cold launch left: the document revalidated
      // (no-cache) and answered 304, the assets (max-age) from the cache.
      const expected = name.endsWith(' warm') ? { full: 0, revalidated: 1, cached: 3 }
        : { full: 4, revalidated: 0, cached: 0 };
      assert.deepEqual(run.traffic, expected, name);
    }
    assert.deepEqual(figures.failures, []);

    // One verdict line per target, again for the warm start (the binary
    // once), Chromium's n/a as it was not measured.
    const verdicts = result.stdout.split('\n').filter((line) => /^ {2}(PASS|MISS|n\/a) /.test(line));
    assert.equal(verdicts.length, 7 + 6, result.stdout);
    assert.equal(verdicts.filter((line) => line.includes('Chromium')).every((line) => line.includes('n/a')), true);
    assert.match(result.stdout, /^taverix \/ floor\s+\d+\.\d\dx/m);
    assert.match(result.stdout, /^taverix warm \/ floor warm\s+\d+\.\d\dx/m);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('bad command lines are refused with the reason and start nothing', async () => {
  const cases = [
    [['--runs', '0'], /--runs must be within 1\.\.50/],
    [['--runs', '2x'], /--runs wants a whole number/],
    [['--only', 'taverix,firefox'], /unknown program "firefox"/],
    [['--only', 'floor'], /must include taverix/],
    [['--quick', '--runs', '3'], /--quick fixes/],
    [['--idle', '5'], /--idle must be within 10\.\.600/],
    [['--idle', '60', '--warm'], /--idle measures one settled launch/],
    [['--frobnicate'], /Unknown option '--frobnicate'/],
    [['--build', '/nonexistent/build', '--quick'], /the app not found or not executable at \/nonexistent\/build\/app\/taverix/],
  ];
  for (const [args, reason] of cases) {
    const result = await benchRun(args, 30000);
    assert.equal(result.code, 2, `${args.join(' ')}: ${result.stderr}`);
    assert.match(result.stderr, reason, args.join(' '));
    assert.equal(result.stdout, '', args.join(' '));
  }
});
