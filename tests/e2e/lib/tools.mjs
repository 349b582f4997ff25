// What the display helpers (x11.mjs, wayland.mjs) and the tests share:
// running a command-line tool, and waiting for something the test cannot be
// told about, polled every 100 ms until a deadline.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// The tool's stdout; its stderr in the error when it fails.
export async function tool(program, args) {
  try {
    const { stdout } = await run(program, args, { env: process.env, maxBuffer: 64 << 20 });
    return stdout;
  } catch (error) {
    error.message = `${program} ${args.join(' ')}: ${error.stderr || error.message}`;
    throw error;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The first truthy value of `check()`, or an Error saying `what`.
export async function eventually(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(what);
    await sleep(100);
  }
}

// waitForWindow and waitForNoWindow over a display's `visibleWindows`.
export function windowWaiters(visibleWindows) {
  return {
    // The one matching window, once it is mapped.
    async waitForWindow({ pid, name, timeoutMs = 20000 } = {}) {
      const ids = await eventually(async () => {
        const found = await visibleWindows({ pid, name });
        return found.length > 0 && found;
      }, `no window${name ? ` named /${name}/` : ''}${pid ? ` of pid ${pid}` : ''} within ${timeoutMs} ms`, timeoutMs);
      return ids[0];
    },
    // Resolves once no matching window is mapped.
    async waitForNoWindow({ pid, name, timeoutMs = 10000 } = {}) {
      await eventually(async () => (await visibleWindows({ pid, name })).length === 0,
                       `window still mapped after ${timeoutMs} ms`, timeoutMs);
    },
  };
}
