"use strict";
// The package @taverix/desktop-sdk (sdk/) as npm would pack it: its version
// is the app's (project() in CMakeLists.txt), its CHANGELOG has an entry for
// it, and every file it lists or exports is there. The declarations are the
// one copy in the source: nothing else holds a taverix.d.ts.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const os = require("node:os");
const { test } = require("node:test");

const ROOT = path.resolve(__dirname, "..", "..");
const SDK = path.join(ROOT, "sdk");
const manifest = JSON.parse(fs.readFileSync(path.join(SDK, "package.json"), "utf8"));

test("the package's version is the app's, and its CHANGELOG tells of it", () => {
  const cmake = fs.readFileSync(path.join(ROOT, "CMakeLists.txt"), "utf8");
  const version = /project\(taverix VERSION (\d+\.\d+\.\d+)/.exec(cmake)?.[1];
  assert.ok(version, "no project version in CMakeLists.txt");
  assert.equal(manifest.version, version);
  const changelog = fs.readFileSync(path.join(SDK, "CHANGELOG.md"), "utf8");
  assert.match(changelog, new RegExp(`^## ${version.replace(/\./g, "\\.")}$`, "m"));
});

test("every file the package lists or exports exists, and the types entry is the declarations", () => {
  assert.equal(manifest.name, "@taverix/desktop-sdk");
  assert.equal(manifest.types, "taverix.d.ts");
  // testing/page/ is made when the package is packed (below).
  for (const file of manifest.files.filter((f) => f !== "testing/page/")) {
    assert.ok(fs.existsSync(path.join(SDK, file)), `files: ${file}`);
  }
  const targets = [];
  const walk = (value) => (typeof value === "string" ? targets.push(value) : Object.values(value).forEach(walk));
  walk(manifest.exports);
  for (const target of targets) {
    assert.ok(fs.existsSync(path.join(SDK, target)), `exports: ${target}`);
    const listed = target === "./package.json" || manifest.files.includes(target.replace(/^\.\//, ""));
    assert.ok(listed, `exports ${target}, which "files" does not pack`);
  }
});

test("the declarations are one file: no other taverix.d.ts in the source", () => {
  const found = [];
  const skip = new Set([".git", "node_modules"]);
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (skip.has(entry.name) || (dir === ROOT && entry.name.startsWith("build"))) continue;
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name === "taverix.d.ts") found.push(path.relative(ROOT, full));
    }
  };
  walk(ROOT);
  assert.deepEqual(found, ["sdk/taverix.d.ts"]);
});

// What `npm pack` holds, laid out in a folder of its own away from the
// source: the prepack step's copies of the page scripts are what the double
// runs there, and they are the app's, byte for byte.
test("the packed package's double runs the page scripts packed with it", async () => {
  assert.equal(manifest.scripts.prepack, "node testing/pack-page-scripts.js");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "taverix-packed-"));
  try {
    fs.mkdirSync(path.join(dir, "testing"));
    for (const file of ["package.json", "taverix.d.ts", "testing/fake-bridge.js", "testing/fake-bridge.d.ts"]) {
      fs.copyFileSync(path.join(SDK, file), path.join(dir, file));
    }
    const run = spawnSync(process.execPath, [path.join(SDK, "testing", "pack-page-scripts.js"), path.join(dir, "testing", "page")], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    const packed = fs.readdirSync(path.join(dir, "testing", "page")).sort();
    assert.deepEqual(packed, ["api.js", "core.js", "module.js", "namespace.js", "notification-bridge.js", "service.js"]);
    const { installFakeBridge } = require(path.join(dir, "testing", "fake-bridge.js"));
    const page = {};
    installFakeBridge(page);
    assert.equal(await page.__TAVERIX__.window.title(), "Taverix");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
