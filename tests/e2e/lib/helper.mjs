// A helper program of a test (a fake D-Bus service, a listener on the X
// display, dbus-monitor) whose standard output the test reads line by line.
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';

// startHelper(program, args, { t, name, env, stderr, exitSignal }): starts
// `program`; with `t`, it is killed (SIGKILL) when that test ends, and the
// test waits for its end. Its stderr goes to the test's, or with
// `stderr: 'keep'` to `helper.stderr`, or with 'ignore' nowhere. Returns
//   lines         every line printed so far, in order (never shortened);
//   waitLine(pattern, { waitMs, take }) resolves with the first line not yet
//                 taken that matches, waiting for one as long as the program
//                 runs and at most waitMs (15 s). `take` says what that line
//                 takes from later waits: 'none' (nothing: a later wait may
//                 find the same line), 'line' (that line) or 'through' (that
//                 line and every one before it);
//   ready(waitMs) waits for the line "ready", which each of our helpers
//                 prints once it is on its bus or display (takes through it);
//   child, exited (resolves with { code, signal }), kill(signal),
//   stop(signal)  (SIGTERM by default) ends it and waits for its exit.
export function startHelper(program, args = [], { t, name = program, env = process.env, stderr = 'inherit' } = {}) {
  if (!program) throw new Error(`${name} is not set`);
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', stderr === 'keep' ? 'pipe' : stderr] });
  const gone = new Promise((resolve) => child.on('exit', resolve));
  if (t) {
    t.after(async () => {
      child.kill('SIGKILL');
      await gone;
    });
  }
  let ended = false;
  const exited = new Promise((resolve) => child.on('close', (code, signal) => {
    ended = true;
    heard.emit('line');
    resolve({ code, signal });
  }));
  const lines = [];
  let taken = 0; // lines before this index are taken, and...
  const takenAfter = new Set(); // ...these after it
  const heard = new EventEmitter();
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    partial += text;
    for (let nl; (nl = partial.indexOf('\n')) >= 0; partial = partial.slice(nl + 1)) {
      lines.push(partial.slice(0, nl));
      heard.emit('line');
    }
  });
  let errors = '';
  if (stderr === 'keep') {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { errors += text; });
  }
  const left = () => lines.filter((_, i) => i >= taken && !takenAfter.has(i));

  const helper = {
    child,
    lines,
    exited,
    get stderr() {
      return errors;
    },
    waitLine(pattern, { waitMs = 15000, take = 'line' } = {}) {
      return new Promise((resolve, reject) => {
        const done = () => {
          clearTimeout(timer);
          heard.off('line', look);
        };
        const look = () => {
          const at = lines.findIndex((line, i) => i >= taken && !takenAfter.has(i) && pattern.test(line));
          if (at >= 0) {
            done();
            if (take === 'line') takenAfter.add(at);
            if (take === 'through') taken = at + 1;
            resolve(lines[at]);
            return true;
          }
          if (ended) {
            done();
            reject(new Error(`${name} ended before it printed a line like ${pattern}; left: ${JSON.stringify(left())}${errors && `\n${errors}`}`));
            return true;
          }
          return false;
        };
        const timer = setTimeout(() => {
          heard.off('line', look);
          reject(new Error(`${name} printed no line like ${pattern} within ${waitMs} ms; left: ${JSON.stringify(left())}${errors && `\n${errors}`}`));
        }, waitMs);
        if (!look()) heard.on('line', look);
      });
    },
    ready(waitMs = 15000) {
      return helper.waitLine(/^ready$/, { waitMs, take: 'through' });
    },
    kill(signal) {
      child.kill(signal);
    },
    async stop(signal = 'SIGTERM') {
      if (!ended) child.kill(signal);
      await exited;
    },
  };
  return helper;
}
