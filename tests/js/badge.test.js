"use strict";
// The Badging API's page script (shell/js/badge.js): what it sends over the
// channel for each value, what it refuses without sending, how a refusal of
// the shell reaches the page, and that a frame or a page that replaces the
// built-ins after document start changes none of it.

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { fakeInvoke, makePage, plain } = require("./harness.js");

// A page with the badge script; `frame` makes it a frame's document, and
// `shell` answers its calls (a value, or a function that may reject).
function badgePage({ frame = false, shell = null } = {}) {
  const invoke = fakeInvoke({ "shell:badge": shell });
  const page = makePage({ DOMException });
  page.run("window.Navigator = class Navigator {}; window.navigator = new Navigator();");
  page.window.top = frame ? {} : page.window;
  page.run("window.__TAVERIX_INTERNALS__ = {};");
  page.window.__TAVERIX_INTERNALS__.invoke = invoke;
  page.load("shell/js/badge.js");
  page.invoke = invoke;
  return page;
}

// What a call gives: {resolved} or {rejected: "<name>: <message>"}.
async function outcome(promise) {
  try {
    return { resolved: await promise };
  } catch (error) {
    return { rejected: `${error.name}: ${error.message}` };
  }
}

describe("badge", () => {
  test("the value sent for each argument, and the ones refused unsent", async () => {
    const CASES = [
      { name: "a count", code: "navigator.setAppBadge(5)", sent: 5 },
      { name: "a fraction is cut", code: "navigator.setAppBadge(12.9)", sent: 12 },
      { name: "a numeric string", code: "navigator.setAppBadge('7')", sent: 7 },
      { name: "the largest", code: "navigator.setAppBadge(2 ** 53 - 1)", sent: 2 ** 53 - 1 },
      { name: "zero clears", code: "navigator.setAppBadge(0)", sent: 0 },
      { name: "no argument: a flag", code: "navigator.setAppBadge()", sent: null },
      { name: "clear", code: "navigator.clearAppBadge()", sent: 0 },
      { name: "negative", code: "navigator.setAppBadge(-1)", error: "TypeError" },
      { name: "too large", code: "navigator.setAppBadge(2 ** 53)", error: "TypeError" },
      { name: "NaN", code: "navigator.setAppBadge('many')", error: "TypeError" },
      { name: "infinite", code: "navigator.setAppBadge(Infinity)", error: "TypeError" },
      { name: "a symbol", code: "navigator.setAppBadge(Symbol())", error: "TypeError" },
    ];
    for (const c of CASES) {
      const page = badgePage();
      const result = await outcome(page.run(c.code));
      if (c.error) {
        assert.match(result.rejected, new RegExp(`^${c.error}: `), c.name);
        assert.deepEqual(page.invoke.calls, [], c.name);
      } else {
        assert.deepEqual(result, { resolved: undefined }, c.name);
        assert.deepEqual(plain(page.invoke.calls), [["shell:badge", { count: c.sent }]], c.name);
      }
    }
  });

  test("the shell's refusal and a frame's call reject with NotAllowedError", async () => {
    const refused = badgePage({ shell: () => Promise.reject("Command shell:badge not allowed by ACL") });
    assert.deepEqual(await outcome(refused.run("navigator.setAppBadge(3)")), {
      rejected: "NotAllowedError: Command shell:badge not allowed by ACL",
    });
    const frame = badgePage({ frame: true });
    for (const code of ["navigator.setAppBadge(3)", "navigator.setAppBadge()", "navigator.clearAppBadge()"]) {
      assert.match((await outcome(frame.run(code))).rejected, /^NotAllowedError: /, code);
    }
    assert.deepEqual(frame.invoke.calls, []);
  });

  test("members of Navigator.prototype, unaffected by a page that replaces built-ins later", async () => {
    const page = badgePage();
    const d = Object.getOwnPropertyDescriptor(page.window.Navigator.prototype, "setAppBadge");
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
    page.run("Promise = null; DOMException = null; TypeError = null; Number = null; Math = null;");
    assert.deepEqual(await outcome(page.run("navigator.setAppBadge(2.5)")), { resolved: undefined });
    assert.match((await outcome(page.run("navigator.setAppBadge(-2)"))).rejected, /^TypeError: /);
  });
});
