"use strict";
// The demo dashboard (examples/dashboard) as the web team's starting point: a
// TypeScript project of its own that compiles under its own strict
// tsconfig.json against the package @taverix/desktop-sdk (installed as its
// package.json asks: a `file:` dependency, a link in node_modules) to the
// modules the app loads, and whose own tests, compiled with
// tsconfig.test.json, pass under `node --test` against the package's test
// double. Built as tools/demo builds it (tools/dashboard-build.js), in a
// folder of its own.
//
// The tests' Node.js declarations are tests/js/node-types, a stand-in for
// the @types/node the project names (no npm registry here).
//
// Environment, set by ctest: TAVERIX_TSC, the TypeScript compiler (else
// `tsc` on PATH).

const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { after, before, test } = require("node:test");

const dashboard = require("../../tools/dashboard-build.js");

const DEMO = dashboard.DASHBOARD;
const NODE_TYPES = path.join(__dirname, "node-types");
const manifest = JSON.parse(fs.readFileSync(path.join(DEMO, "package.json"), "utf8"));
const config = JSON.parse(fs.readFileSync(path.join(DEMO, "tsconfig.json"), "utf8"));

let dir;
before(() => {
  dir = dashboard.layOut(fs.mkdtempSync(path.join(os.tmpdir(), "taverix-dashboard-")), { nodeTypes: NODE_TYPES });
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// What a module imports: the names its import and export ... from
// statements and its import() calls give.
const importsOf = (text) =>
  [...text.matchAll(/^\s*(?:import|export)\s[^;]*?\bfrom\s*"([^"]+)"|^\s*import\s*"([^"]+)"|\bimport\(\s*"([^"]+)"/gm)]
    .map((m) => m[1] ?? m[2] ?? m[3]);

// Every source file of the project's (relative to examples/dashboard).
const sources = () =>
  ["src", "test"].flatMap((folder) => dashboard.filesUnder(path.join(DEMO, folder)).map((f) => path.join(folder, f)));

test("it is a project of its own: the package is a dependency, nothing reaches into the app's tree", () => {
  assert.equal(manifest.private, true);
  assert.equal(manifest.type, "module", "the compiled tests are ES modules, as the page's scripts are");
  assert.equal(manifest.devDependencies["@taverix/desktop-sdk"], "file:../../sdk");
  assert.ok(manifest.devDependencies.typescript, "typescript is a dev dependency");
  assert.match(manifest.scripts.build, /^tsc -p tsconfig\.json$/);
  assert.match(manifest.scripts.test, /node --test /);
  for (const file of sources()) {
    assert.match(file, /\.ts$/, `${file}: not TypeScript`);
    const text = fs.readFileSync(path.join(DEMO, file), "utf8");
    for (const specifier of importsOf(text)) {
      const allowed = /^\.\.?\//.test(specifier)
        ? !path.relative(DEMO, path.resolve(DEMO, path.dirname(file), specifier)).startsWith("..")
        : specifier === "@taverix/desktop-sdk" || specifier === "@taverix/desktop-sdk/testing" || specifier.startsWith("node:");
      assert.ok(allowed, `${file} imports ${specifier}`);
    }
  }
});

test("its tsconfig.json is strict, with noUncheckedIndexedAccess and exactOptionalPropertyTypes", () => {
  const options = config.compilerOptions;
  assert.equal(options.strict, true);
  assert.equal(options.noUncheckedIndexedAccess, true);
  assert.equal(options.exactOptionalPropertyTypes, true);
  assert.deepEqual(options.types, ["@taverix/desktop-sdk"]);
  const tests = JSON.parse(fs.readFileSync(path.join(DEMO, "tsconfig.test.json"), "utf8"));
  assert.equal(tests.extends, "./tsconfig.json", "the tests are compiled as strictly as the page");
});

test("the page compiles under its tsconfig.json to the modules index.html loads", async () => {
  const { status, output, error } = await dashboard.compile(dir, "tsconfig.json");
  if (error) throw new Error(error);
  assert.equal(status, 0, `tsc -p examples/dashboard/tsconfig.json:\n${output}`);
  const out = path.join(dir, config.compilerOptions.outDir);
  const made = dashboard.filesUnder(out).filter((f) => f.endsWith(".js"));
  const expected = dashboard.filesUnder(path.join(DEMO, "src")).map((f) => f.replace(/\.ts$/, ".js"));
  assert.deepEqual(made, expected);
  // The document loads the entry as a module, from beside itself
  // (https://taverix.com/dashboard/dashboard.js).
  const html = fs.readFileSync(path.join(DEMO, "index.html"), "utf8");
  const scripts = [...html.matchAll(/<script\b([^>]*)>/g)].map((m) => m[1]);
  assert.deepEqual(scripts, [' type="module" src="dashboard/dashboard.js"']);
  // A browser resolves no bare name: the modules import one another only, by
  // relative path (the package's types are gone from the JavaScript).
  for (const file of made) {
    const text = fs.readFileSync(path.join(out, file), "utf8");
    for (const specifier of importsOf(text)) {
      assert.match(specifier, /^\.\/[\w-]+\.js$/, `${file} imports ${specifier}`);
      assert.ok(made.includes(specifier.slice(2)), `${file} imports ${specifier}, which is not compiled`);
    }
  }
});

test("its own tests compile under tsconfig.test.json and pass under node --test against the test double", async () => {
  const { status, output, error } = await dashboard.compile(dir, "tsconfig.test.json");
  if (error) throw new Error(error);
  assert.equal(status, 0, `tsc -p examples/dashboard/tsconfig.test.json:\n${output}`);
  const compiled = path.join(dir, "dist-test", "test");
  const files = dashboard.filesUnder(compiled).filter((f) => f.endsWith(".test.js")).map((f) => path.join(compiled, f));
  const written = dashboard.filesUnder(path.join(DEMO, "test")).filter((f) => f.endsWith(".test.ts"));
  assert.equal(files.length, written.length, "a compiled file for each test file");
  assert.ok(files.length >= 3, `${files.length} test files`);
  // As the project's `npm test` runs them: `node --test dist-test/test/*.test.js`.
  // (Not as a child of this test runner: without its NODE_TEST_CONTEXT.)
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const run = spawnSync(process.execPath, ["--test", ...files], { cwd: dir, env, encoding: "utf8", timeout: 60000 });
  const report = `${run.stdout}${run.stderr}`;
  assert.equal(run.status, 0, `node --test (examples/dashboard/test):\n${report}`);
  const passed = Number(/^# pass (\d+)$/m.exec(report)?.[1]);
  assert.ok(passed >= 10, `${passed} tests passed:\n${report}`);
  assert.match(report, /^# fail 0$/m);
});
