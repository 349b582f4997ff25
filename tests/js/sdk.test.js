"use strict";
// The package @taverix/desktop-sdk (sdk/) as npm would pack it: its version
// is the app's (project() in CMakeLists.txt), its CHANGELOG has an entry for
// it, and every file it lists or exports is there. The declarations are the
// one copy in the source: nothing else holds a taverix.d.ts.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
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
  for (const file of manifest.files) assert.ok(fs.existsSync(path.join(SDK, file)), `files: ${file}`);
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
