// bench/run --idle in its quick form: the app and the floor load the
// dashboard, settle, and are read shown and unmapped for 10 s each. It checks
// that every process and thread of each tree is read in both window states,
// never how busy any of them was.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const RUN = resolve(dirname(fileURLToPath(import.meta.url)), '../run');

test('bench/run --quick --idle 10 reads both trees, shown and minimised', { timeout: 280000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'taverix-bench-idle-'));
  try {
    const json = join(dir, 'idle.json');
    const result = await new Promise((done, fail) => {
      const child = spawn(RUN, ['--quick', '--idle', '10', '--json', json], { stdio: ['ignore', 'pipe', 'pipe'] });
      let output = '';
      child.stdout.on('data', (chunk) => { output += chunk; });
      child.stderr.on('data', (chunk) => { output += chunk; });
      const timer = setTimeout(() => child.kill('SIGTERM'), 260000);
      child.on('error', fail);
      child.on('close', (code) => {
        clearTimeout(timer);
        done({ code, output });
      });
    });
    assert.equal(result.code, 0, result.output);
    const figures = JSON.parse(readFileSync(json, 'utf8'));
    assert.deepEqual(figures.failures, []);
    assert.deepEqual(Object.keys(figures.idle).sort(), ['floor', 'taverix']);
    for (const [name, states] of Object.entries(figures.idle)) {
      for (const state of ['shown', 'minimised']) {
        const d = states[state];
        assert.ok(d, `${name} ${state}: ${JSON.stringify(states)}`);
        assert.ok(d.seconds >= 10, `${name} ${state}: ${d.seconds} s`);
        // The UI process first, the engine's web and network processes with it.
        assert.ok(d.processes.length >= 3, `${name} ${state}: ${d.processes.map((p) => p.comm)}`);
        assert.ok(d.processes.some((p) => /^WebKitWebProces/.test(p.comm)), name);
        assert.equal(d.threads.filter((t) => t.main && t.pid === d.processes[0].pid).length, 1, name);
      }
    }
    assert.deepEqual(figures.targets.map((t) => t.state), ['shown', 'minimised']);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
