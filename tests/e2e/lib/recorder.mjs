// The notification recorder: a small server that owns
// org.freedesktop.Notifications on the test's private session bus and appends
// one JSON line per Notify call to a log file.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { startHelper } from './helper.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// startRecorder({ dir, neverAnswer, caps, invokeDefaultAfterMs, activationToken, timeoutMs }):
// resolves once the recorder owns the name. `neverAnswer` leaves every Notify
// call unanswered; `caps` is its GetCapabilities answer; with
// `invokeDefaultAfterMs` it "clicks" each notification that long after
// answering, sending `activationToken` (if given) just before each click. Returns { logPath, notifications(), waitFor(n), waitForSummary(s),
// stderr, stop() }.
export async function startRecorder({
  dir, neverAnswer = false, caps, invokeDefaultAfterMs, activationToken, timeoutMs = 10000,
} = {}) {
  const program = process.env.NOTIFY_RECORDER;
  if (!program) throw new Error('NOTIFY_RECORDER is not set (the notification recorder tool)');
  const logPath = join(dir, `notifications-${Date.now()}-${Math.random().toString(16).slice(2)}.jsonl`);
  const args = ['--log', logPath];
  if (neverAnswer) args.push('--never-answer');
  if (caps) args.push('--caps', Array.isArray(caps) ? caps.join(',') : caps);
  if (invokeDefaultAfterMs !== undefined) args.push('--invoke-default-after-ms', String(invokeDefaultAfterMs));
  if (activationToken !== undefined) args.push('--activation-token', activationToken);

  const helper = startHelper(program, args, { name: 'notification recorder', stderr: 'keep' });
  try {
    await helper.ready(timeoutMs);
  } catch (error) {
    helper.kill('SIGKILL');
    throw error;
  }

  const notifications = () => {
    if (!existsSync(logPath)) return [];
    // Whole lines only: the recorder may be writing the last one right now.
    const lines = readFileSync(logPath, 'utf8').split('\n');
    lines.pop();
    return lines.filter(Boolean).map((line) => JSON.parse(line));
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
    // Resolves with all notifications once one has this summary.
    async waitForSummary(summary, waitMs = 20000) {
      const deadline = Date.now() + waitMs;
      for (;;) {
        const seen = notifications();
        if (seen.some((n) => n.summary === summary)) return seen;
        if (Date.now() > deadline) {
          throw new Error(`no notification "${summary}" within ${waitMs} ms; got ${JSON.stringify(seen.map((n) => n.summary))}`);
        }
        await sleep(50);
      }
    },
    get stderr() {
      return helper.stderr;
    },
    async stop() {
      const timer = setTimeout(() => helper.kill('SIGKILL'), 3000);
      await helper.stop();
      clearTimeout(timer);
    },
  };
}
