// The notification recorder: a small server that owns
// org.freedesktop.Notifications on the test's private session bus and appends
// one JSON line per Notify call to a log file.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// startRecorder({ dir, neverAnswer, caps, invokeDefaultAfterMs, timeoutMs }):
// resolves once the recorder owns the name. `neverAnswer` leaves every Notify
// call unanswered; `caps` is its GetCapabilities answer; with
// `invokeDefaultAfterMs` it "clicks" each notification that long after
// answering. Returns { logPath, notifications(), waitFor(n), stop() }.
export async function startRecorder({
  dir, neverAnswer = false, caps, invokeDefaultAfterMs, timeoutMs = 10000,
} = {}) {
  const program = process.env.NOTIFY_RECORDER;
  if (!program) throw new Error('NOTIFY_RECORDER is not set (the notification recorder tool)');
  const logPath = join(dir, `notifications-${Date.now()}-${Math.random().toString(16).slice(2)}.jsonl`);
  const args = ['--log', logPath];
  if (neverAnswer) args.push('--never-answer');
  if (caps) args.push('--caps', Array.isArray(caps) ? caps.join(',') : caps);
  if (invokeDefaultAfterMs !== undefined) args.push('--invoke-default-after-ms', String(invokeDefaultAfterMs));

  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], env: process.env });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { stderr += text; });
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));

  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`notification recorder not ready after ${timeoutMs} ms: ${stderr}`));
    }, timeoutMs);
    child.stdout.on('data', (text) => {
      stdout += text;
      if (stdout.split('\n').includes('ready')) {
        clearTimeout(timer);
        resolve();
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`notification recorder ended (${code ?? signal}) before it was ready: ${stderr}`));
    });
  });

  const notifications = () => {
    if (!existsSync(logPath)) return [];
    return readFileSync(logPath, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  };

  return {
    logPath,
    notifications,
    // Resolves with all notifications once there are at least `count`.
    async waitFor(count = 1, waitMs = 15000) {
      const deadline = Date.now() + waitMs;
      for (;;) {
        const seen = notifications();
        if (seen.length >= count) return seen;
        if (Date.now() > deadline) {
          throw new Error(`expected ${count} notification(s) within ${waitMs} ms, got ${seen.length}`);
        }
        await sleep(50);
      }
    },
    get stderr() {
      return stderr;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}
