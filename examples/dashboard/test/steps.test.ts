import assert from "node:assert/strict";
import { test } from "node:test";

import { describe, Steps, type LogKind } from "../src/steps.js";

function recorded(): { steps: Steps; lines: [string, LogKind | undefined][] } {
  const lines: [string, LogKind | undefined][] = [];
  return { steps: new Steps((text, kind) => lines.push([text, kind])), lines };
}

test("a step that works keeps what it gave, and the log tells it", async () => {
  const { steps: s, lines } = recorded();
  await s.run("app", async () => "Taverix 0.1.0");
  await s.run("window", () => ({ focused: true }));
  await s.run("nothing", () => undefined);
  assert.deepEqual(s.results, {
    app: { ok: true, detail: "Taverix 0.1.0" },
    window: { ok: true, detail: { focused: true } },
    nothing: { ok: true, detail: null },
  });
  assert.deepEqual(lines.slice(0, 2), [["app: Taverix 0.1.0", undefined], ['window: {"focused":true}', undefined]]);
  assert.equal(s.ok, true);
});

test("a refused call fails its step with the app's text, and the steps after it still run", async () => {
  const { steps: s, lines } = recorded();
  await s.run("tray icon", () => Promise.reject("Command plugin:tray|new not allowed by ACL"));
  await s.run("events", () => "heard");
  assert.deepEqual(s.results["tray icon"], { ok: false, error: "Command plugin:tray|new not allowed by ACL" });
  assert.deepEqual(lines[0], ["tray icon failed: Command plugin:tray|new not allowed by ACL", "failed"]);
  assert.equal(s.results["events"]?.ok, true);
  assert.equal(s.ok, false);
});

test("a thrown error fails the step too", async () => {
  const { steps: s } = recorded();
  await s.run("image", () => {
    throw new Error("no 2D context");
  });
  assert.deepEqual(s.results["image"], { ok: false, error: "Error: no 2D context" });
});

test("details read as text, or as JSON", () => {
  assert.equal(describe("sent"), "sent");
  assert.equal(describe({ width: 2 }), '{"width":2}');
  assert.equal(describe(null), "null");
});
