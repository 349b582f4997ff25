"use strict";
// Runs the page scripts in a vm context whose global object is the page's
// `window`, with fakes for the parts a browser or the shell would provide.

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const { GRANTED } = require("../../sdk/testing/fake-bridge.js");

const ROOT = path.resolve(__dirname, "..", "..");
const COMMANDS_TOKEN = "__TAVERIX_GRANTED_COMMANDS__";
const sources = new Map();

// A file of the repository; the page library with the command list filled
// in, as the app builds it in.
function source(relative) {
  if (!sources.has(relative)) {
    const text = fs.readFileSync(path.join(ROOT, relative), "utf8");
    sources.set(relative, relative === "shell/js/api.js" ? text.replace(COMMANDS_TOKEN, JSON.stringify(GRANTED)) : text);
  }
  return sources.get(relative);
}

// A fresh page. `globals` become properties of its window before any script
// runs. setTimeout goes through the test's (mockable) timers and is counted.
function makePage(globals = {}) {
  const page = { timersStarted: 0 };
  const sandbox = {
    console,
    setTimeout(fn, ms) {
      page.timersStarted += 1;
      return globalThis.setTimeout(fn, ms);
    },
    ...globals,
  };
  page.context = vm.createContext(sandbox);
  page.window = vm.runInContext("globalThis", page.context);
  sandbox.window = page.window;
  // Page code, as the page itself would run it.
  page.run = (code) => vm.runInContext(code, page.context);
  // One of the repository's page scripts, wrapped the way the shell adds it.
  page.load = (relative, { wrap = false } = {}) => {
    const text = source(relative);
    page.run(wrap ? `(function () {\n${text}\n})();` : text);
  };
  return page;
}

// A fake core.invoke: records every call as [command, args] and answers from
// `replies` (command -> value, or a function of the args; a function may
// throw or return a rejected promise). Unknown commands reject.
function fakeInvoke(replies = {}) {
  const calls = [];
  function invoke(command, args) {
    calls.push(args === undefined ? [command] : [command, args]);
    const reply = replies[command];
    if (typeof reply === "function") return reply(args);
    if (reply === undefined) return Promise.reject(`unknown command ${command}`);
    return Promise.resolve(reply);
  }
  invoke.calls = calls;
  invoke.commands = () => calls.map((c) => c[0]);
  return invoke;
}

// A rejected promise that the test has already handled, and that records
// whether anybody else looked at it.
function rejectedUnobserved(reason) {
  const p = Promise.reject(reason);
  p.catch(() => {});
  p.observed = false;
  p.then = function (...args) {
    p.observed = true;
    return Promise.prototype.then.apply(this, args);
  };
  return p;
}

// Lets pending promise reactions, and node's unhandled-rejection check, run.
function settle() {
  return new Promise((resolve) => setImmediate(() => setImmediate(resolve)));
}

// Runs fn and returns the reasons of the unhandled rejections it caused, with
// the test runner's own listener set aside meanwhile.
async function unhandledRejections(fn) {
  const saved = process.listeners("unhandledRejection");
  process.removeAllListeners("unhandledRejection");
  const seen = [];
  const record = (reason) => seen.push(reason);
  process.on("unhandledRejection", record);
  try {
    await fn();
    await settle();
  } finally {
    process.removeListener("unhandledRejection", record);
    for (const listener of saved) process.on("unhandledRejection", listener);
  }
  return seen;
}

// Fake setTimeout for one test: node's own mock timers where this node has
// them as 20.4 and later do, else a small clock of our own (node 18, Debian
// 12's, has an earlier, experimental form that takes other arguments).
// tick(ms) runs every timer that falls due, in order.
function fakeTimers(t) {
  const [major, minor] = process.versions.node.split(".").map(Number);
  if (t.mock.timers && (major > 20 || (major === 20 && minor >= 4))) {
    t.mock.timers.enable({ apis: ["setTimeout"] });
    return t.mock.timers;
  }
  const saved = { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout };
  let now = 0;
  let nextId = 1;
  const due = new Map();
  globalThis.setTimeout = (fn, ms = 0, ...args) => {
    const id = nextId++;
    due.set(id, { at: now + Math.max(0, ms), run: () => fn(...args) });
    return id;
  };
  globalThis.clearTimeout = (id) => due.delete(id);
  t.after(() => Object.assign(globalThis, saved));
  return {
    tick(ms) {
      const until = now + ms;
      for (;;) {
        let next = null;
        for (const [id, timer] of due)
          if (timer.at <= until && (next === null || timer.at < due.get(next).at)) next = id;
        if (next === null) break;
        const timer = due.get(next);
        due.delete(next);
        now = timer.at;
        timer.run();
      }
      now = until;
    },
  };
}

// Advances mocked time millisecond by millisecond, so that timers started by
// timer callbacks fire on time too.
function advance(timers, ms) {
  for (let i = 0; i < ms; i += 1) timers.tick(1);
}

// A plain copy of a value from the page's realm, for deepStrictEqual.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

module.exports = {
  advance,
  fakeInvoke,
  fakeTimers,
  makePage,
  plain,
  rejectedUnobserved,
  settle,
  source,
  unhandledRejections,
};
