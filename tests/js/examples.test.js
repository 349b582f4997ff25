"use strict";
// Every example of the web team's reference (the ```js blocks of
// docs/commands.md) compiled as a page module of its own, as a web team
// would compile it: against the package @taverix/desktop-sdk (sdk/, found in
// node_modules as an installed one is, named in "types"), the DOM library,
// top-level await; once with --strict and once with noUncheckedIndexedAccess
// and exactOptionalPropertyTypes as well. Each stands alone: nothing is
// declared for it but what the package declares, so an example that uses a
// name another one made fails.
//
// Environment, set by ctest: TAVERIX_TSC, the TypeScript compiler (else
// `tsc` on PATH).

const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test } = require("node:test");

const ROOT = path.resolve(__dirname, "..", "..");
const REFERENCE = path.join(ROOT, "docs", "commands.md");
const SDK = path.join(ROOT, "sdk");
const TSC = process.env.TAVERIX_TSC || "tsc";

// A page project's folder: the package in its node_modules.
function project(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.mkdirSync(path.join(dir, "node_modules", "@taverix"), { recursive: true });
  fs.symlinkSync(SDK, path.join(dir, "node_modules", "@taverix", "desktop-sdk"), "dir");
  return dir;
}

// The ```js blocks: {line (of the fence), heading (the nearest above), code}.
function examples(text) {
  const lines = text.split("\n");
  const out = [];
  let heading = "(top)";
  for (let i = 0; i < lines.length; i++) {
    if (/^#{1,4} /.test(lines[i])) heading = lines[i].replace(/^#+ /, "");
    if (lines[i].trim() !== "```js") continue;
    const start = i;
    const body = [];
    for (i++; i < lines.length && lines[i].trim() !== "```"; i++) body.push(lines[i]);
    out.push({ line: start + 1, heading, code: body.join("\n") });
  }
  return out;
}

// Compiles the examples, one module each, in one tsc run with `options`
// added to --strict. Returns the diagnostics by example index, and the ones
// that name no example.
function compile(list, options) {
  const dir = project("taverix-examples-");
  try {
    const files = [];
    list.forEach((example, index) => {
      const file = `example-${index}.ts`;
      fs.writeFileSync(path.join(dir, file), `${example.code}\nexport {};\n`);
      files.push(file);
    });
    const config = {
      compilerOptions: {
        target: "ES2022",
        module: "ES2022",
        moduleResolution: "node",
        lib: ["ES2022", "DOM"],
        strict: true,
        noEmit: true,
        types: ["@taverix/desktop-sdk"],
        ...options,
      },
      files,
    };
    fs.writeFileSync(path.join(dir, "tsconfig.json"), JSON.stringify(config, null, 2));
    const run = spawnSync(TSC, ["--pretty", "false", "-p", dir], { encoding: "utf8" });
    if (run.error) throw new Error(`cannot run ${TSC} (Debian package node-typescript): ${run.error.message}`);
    const byExample = new Map();
    const other = [];
    let last = null;
    for (const line of `${run.stdout}${run.stderr}`.split("\n")) {
      if (line.trim() === "") continue;
      const m = /example-(\d+)\.ts\((\d+),(\d+)\): (.*)$/.exec(line);
      if (m) {
        last = Number(m[1]);
        const where = `line ${list[last].line + Number(m[2])}`;
        if (!byExample.has(last)) byExample.set(last, []);
        byExample.get(last).push(`${where}: ${m[4]}`);
      } else if (/^\s/.test(line) && last !== null) {
        byExample.get(last).push(line); // the rest of a message
      } else {
        last = null;
        other.push(line);
      }
    }
    return { status: run.status, byExample, other };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const CONFIGS = [
  { name: "--strict", options: {} },
  {
    name: "--strict, noUncheckedIndexedAccess, exactOptionalPropertyTypes",
    options: { noUncheckedIndexedAccess: true, exactOptionalPropertyTypes: true },
  },
];

for (const config of CONFIGS) {
  test(`every example of docs/commands.md compiles alone against the package (${config.name})`, () => {
    const text = fs.readFileSync(REFERENCE, "utf8");
    const list = examples(text);
    assert.ok(list.length >= 90, `only ${list.length} examples found in docs/commands.md`);
    for (const example of list) assert.notEqual(example.code.trim(), "", `empty example at line ${example.line}`);
    const { status, byExample, other } = compile(list, config.options);
    const failures = [...byExample].map(
      ([index, messages]) =>
        `docs/commands.md line ${list[index].line} (${list[index].heading}):\n${list[index].code}\n  ${messages.join("\n  ")}`
    );
    assert.deepEqual(other, [], "tsc reported errors outside the examples");
    assert.equal(failures.length, 0, `${failures.length} of ${list.length} examples do not compile:\n\n${failures.join("\n\n")}`);
    assert.equal(status, 0, "tsc failed");
  });
}

// The demo dashboard's script (examples/dashboard/dashboard.js) is checked
// against the package's declarations too (checkJs: its calls of the bridge, their
// arguments and what it does with the results), without strict mode, whose
// null and implicit-any rules would ask a plain script for annotations.
test("the demo dashboard's script uses the bridge as the package declares it", () => {
  const dir = project("taverix-demo-check-");
  try {
    fs.copyFileSync(path.join(ROOT, "examples", "dashboard", "dashboard.js"), path.join(dir, "dashboard.js"));
    const config = {
      compilerOptions: {
        target: "ES2022",
        module: "ES2022",
        moduleResolution: "node",
        lib: ["ES2022", "DOM", "DOM.Iterable"],
        allowJs: true,
        checkJs: true,
        noEmit: true,
        types: ["@taverix/desktop-sdk"],
      },
      files: ["dashboard.js"],
    };
    fs.writeFileSync(path.join(dir, "tsconfig.json"), JSON.stringify(config));
    const run = spawnSync(TSC, ["--pretty", "false", "-p", dir], { encoding: "utf8" });
    if (run.error) throw new Error(`cannot run ${TSC} (Debian package node-typescript): ${run.error.message}`);
    assert.equal(run.status, 0, `examples/dashboard/dashboard.js:\n${run.stdout}${run.stderr}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
