"use strict";
// Every example of the web team's reference (the ```js blocks of
// docs/commands.md) compiled as a page module of its own with
// `tsc --noEmit --strict` against docs/taverix.d.ts, as a web team would
// compile them: the declarations listed in the project, the DOM library,
// top-level await. The names an example uses without making them (`menu`,
// `tray`, ...) are the ones the reference's table "Names the examples use"
// gives types to; nothing else is declared for them.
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
const DTS = path.join(ROOT, "docs", "taverix.d.ts");
const TSC = process.env.TAVERIX_TSC || "tsc";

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

// The table under "### Names the examples use": | `name` | `Type` | ...
function givenNames(text) {
  const start = text.indexOf("\n### Names the examples use\n");
  assert.ok(start >= 0, 'docs/commands.md has no "### Names the examples use" section');
  const end = text.indexOf("\n#", start + 1);
  const names = [];
  for (const line of text.slice(start, end).split("\n")) {
    const m = /^\| `(\w+)` \| `([^`]+)` \|/.exec(line);
    if (m) names.push({ name: m[1], type: m[2] });
  }
  assert.ok(names.length > 0, "the table of names the examples use is empty");
  return names;
}

// The declaration file for the given names: a script, so that they are
// globals an example's own `const` may shadow.
function givenDeclarations(names) {
  return names
    .map(({ name, type }) => `declare const ${name}: ${type.replace(/\b([A-Z]\w*)\b/g, (t) => (BUILTIN.has(t) ? t : `import("./taverix").${t}`))};`)
    .join("\n");
}
const BUILTIN = new Set(["Uint8Array", "CanvasRenderingContext2D", "Promise", "Notification", "MouseEvent"]);

// Compiles the examples, one module each, in one tsc run. Returns the
// diagnostics by example index, and the ones that name no example.
function compile(list, names) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "taverix-examples-"));
  try {
    fs.copyFileSync(DTS, path.join(dir, "taverix.d.ts"));
    fs.writeFileSync(path.join(dir, "given.d.ts"), givenDeclarations(names) + "\n");
    const files = ["taverix.d.ts", "given.d.ts"];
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
        types: [],
      },
      files,
    };
    fs.writeFileSync(path.join(dir, "tsconfig.json"), JSON.stringify(config, null, 2));
    const run = spawnSync(TSC, ["--noEmit", "--strict", "--pretty", "false", "-p", dir], { encoding: "utf8" });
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

test("every example of docs/commands.md compiles with tsc --strict against docs/taverix.d.ts", () => {
  const text = fs.readFileSync(REFERENCE, "utf8");
  const list = examples(text);
  assert.ok(list.length >= 90, `only ${list.length} examples found in docs/commands.md`);
  for (const example of list) assert.notEqual(example.code.trim(), "", `empty example at line ${example.line}`);
  const { status, byExample, other } = compile(list, givenNames(text));
  const failures = [...byExample].map(
    ([index, messages]) =>
      `docs/commands.md line ${list[index].line} (${list[index].heading}):\n${list[index].code}\n  ${messages.join("\n  ")}`
  );
  assert.deepEqual(other, [], "tsc reported errors outside the examples");
  assert.equal(failures.length, 0, `${failures.length} of ${list.length} examples do not compile:\n\n${failures.join("\n\n")}`);
  assert.equal(status, 0, "tsc failed");
});

test("the names the examples use are each used, and none stands for the bridge", () => {
  const text = fs.readFileSync(REFERENCE, "utf8");
  const code = examples(text).map((e) => e.code).join("\n");
  for (const { name } of givenNames(text)) {
    assert.notEqual(name, "__TAVERIX__", "the bridge global comes from the declarations");
    assert.match(code, new RegExp(`\\b${name}\\b`), `\`${name}\` is listed but no example uses it`);
  }
});

// The demo dashboard's script (examples/dashboard/dashboard.js) is checked
// against the declarations too (checkJs: its calls of the bridge, their
// arguments and what it does with the results), without strict mode, whose
// null and implicit-any rules would ask a plain script for annotations.
test("the demo dashboard's script uses the bridge as docs/taverix.d.ts declares it", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "taverix-demo-check-"));
  try {
    fs.copyFileSync(DTS, path.join(dir, "taverix.d.ts"));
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
        types: [],
      },
      files: ["taverix.d.ts", "dashboard.js"],
    };
    fs.writeFileSync(path.join(dir, "tsconfig.json"), JSON.stringify(config));
    const run = spawnSync(TSC, ["--pretty", "false", "-p", dir], { encoding: "utf8" });
    if (run.error) throw new Error(`cannot run ${TSC} (Debian package node-typescript): ${run.error.message}`);
    assert.equal(run.status, 0, `examples/dashboard/dashboard.js:\n${run.stdout}${run.stderr}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
