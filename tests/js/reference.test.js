"use strict";
// The web team's reference (docs/commands.md), the TypeScript declarations
// (sdk/taverix.d.ts) and the page library (shell/js/api.js,
// notification/js/module.js) against each other and against the shell's
// command tables, as the shell itself lists them (taverix-command-table):
// wrappers, the helpers beside them, the objects the wrappers hand out and
// their methods, and the table of every command the access grant
// (access/grant.cpp) opens, with whether it answers.
//
// Environment, set by ctest: TAVERIX_COMMAND_TABLE, the command-table tool;
// TAVERIX_TSC, the TypeScript compiler (its compiler library is read through
// it). Without one of them the checks that need it are skipped.

const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { before, describe, test } = require("node:test");
const { makePage, settle, source } = require("./harness.js");

const ROOT = path.resolve(__dirname, "..", "..");
const DTS = path.join(ROOT, "sdk", "taverix.d.ts");
const COMMAND_TABLE = process.env.TAVERIX_COMMAND_TABLE || "";
const TSC = process.env.TAVERIX_TSC || "";
const NO_TABLE = COMMAND_TABLE ? false : "TAVERIX_COMMAND_TABLE is not set (ctest sets it)";
const NO_TSC = TSC ? false : "TAVERIX_TSC is not set (ctest sets it when tsc is installed)";

// The modules whose tables the tool does not list (they are not the GTK
// layer's, and their wrappers are not named after their commands).
const OUTSIDE_TABLES = ["app", "notification"];

// The event module's wrappers are not named after its commands.
const EVENT_WRAPPERS = { listen: "listen", unlisten: "listen", emit: "emit", emit_to: "emitTo" };

function camelCase(name) {
  return name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
}

// The wrapper a table command must have: [namespace, member].
function expectedWrapper(module, command) {
  if (module === "event") return ["event", EVENT_WRAPPERS[command]];
  return [module, camelCase(command)];
}

// ------------------------------------------------------------ the reference

// One parameter of a documented or declared signature.
function parseParam(text) {
  const m = /^(\.\.\.)?([A-Za-z]\w*)(\?)?$/.exec(text.trim());
  if (!m) return null;
  return { name: m[2], rest: Boolean(m[1]), optional: Boolean(m[3]) };
}

// The command sections of docs/commands.md: heading `plugin:<module>|<name>`,
// then a "Page library:" line naming the wrapper and its parameters, or none.
function parseReference(text) {
  const lines = text.split("\n");
  const sections = [];
  const problems = [];
  for (let i = 0; i < lines.length; i++) {
    if (!lines[i].startsWith("### `plugin:")) continue;
    const heading = /^### `plugin:([a-z_]+)\|([a-z_]+)`$/.exec(lines[i]);
    if (!heading) {
      problems.push(`line ${i + 1}: malformed command heading: ${lines[i]}`);
      continue;
    }
    const [, module, command] = heading;
    let j = i + 1;
    while (j < lines.length && lines[j].trim() === "") j++;
    const line = lines[j] || "";
    if (!line.startsWith("Page library: ")) {
      problems.push(`${module}|${command}: no "Page library:" line after the heading`);
      continue;
    }
    let wrapper = null;
    if (!/^Page library: none\b/.test(line)) {
      const m = /`__TAVERIX__\.(\w+)\.(\w+)\(([^)]*)\)`/.exec(line);
      if (!m) {
        problems.push(`${module}|${command}: cannot read the wrapper in: ${line}`);
        continue;
      }
      const params = m[3].trim() === "" ? [] : m[3].split(",").map(parseParam);
      if (params.includes(null)) {
        problems.push(`${module}|${command}: cannot read the parameters in: ${line}`);
        continue;
      }
      wrapper = { namespace: m[1], member: m[2], params };
    }
    sections.push({ module, command, wrapper, line: i + 1 });
  }

  // Helpers of the page library that are not a command's wrapper:
  // "Page library helper: `__TAVERIX__.<namespace>.<member>(<params>)`".
  const helpers = [];
  // The objects the wrappers hand out: "`<Name>` methods: `a()`, `b(x)`, ...".
  const objects = {};
  lines.forEach((line, i) => {
    if (line.startsWith("Page library helper: ")) {
      const m = /`__TAVERIX__\.(\w+)\.(\w+)\(([^)]*)\)`/.exec(line);
      const params = m && readParams(m[3]);
      if (!params) problems.push(`line ${i + 1}: cannot read the helper in: ${line}`);
      else helpers.push({ namespace: m[1], member: m[2], params, line: i + 1 });
    }
    const object = /^`(\w+)` methods: (.*)$/.exec(line);
    if (object) {
      const methods = [...object[2].matchAll(/`(\w+)\(([^)]*)\)`/g)].map((m) => {
        const params = readParams(m[2]);
        return params && { name: m[1], params };
      });
      if (methods.includes(null) || methods.length === 0) problems.push(`line ${i + 1}: cannot read the methods in: ${line}`);
      else if (object[1] in objects) problems.push(`line ${i + 1}: ${object[1]} methods listed twice`);
      else objects[object[1]] = methods;
    }
  });
  return { sections, problems, helpers, objects };
}

// A documented parameter list ("a, b?, ...c"), or null when unreadable.
function readParams(text) {
  const params = text.trim() === "" ? [] : text.split(",").map(parseParam);
  return params.includes(null) ? null : params;
}

// The rows of the table under "## Every command at a glance":
// | `<module>` | `<command>` | answers / not found |
function glanceTable(text) {
  const start = text.indexOf("\n## Every command at a glance\n");
  if (start < 0) return null;
  const end = text.indexOf("\n## ", start + 1);
  const rows = [];
  for (const line of text.slice(start, end).split("\n")) {
    const m = /^\| `(\w+)` \| `(\w+)` \| ([a-z ]+) \|$/.exec(line);
    if (m) rows.push({ module: m[1], command: m[2], state: m[3] });
  }
  return rows;
}

// The commands the access grant opens to pages, from access/grant.cpp: the
// default sets of the modules its permissions name ("core:default" is every
// core module's).
function grantedCommands() {
  const text = source("access/grant.cpp");
  const defaults = [...text.matchAll(/\{"(\w+)",\s*(true|false),\s*\{([^}]*)\}\}/g)].map((m) => ({
    module: m[1],
    core: m[2] === "true",
    commands: [...m[3].matchAll(/"(\w+)"/g)].map((c) => c[1]),
  }));
  const grant = /grant\.permissions = \{([^}]*)\};/.exec(text);
  assert.ok(defaults.length > 0 && grant, "cannot read the grant in access/grant.cpp");
  const granted = [];
  for (const [, permission] of grant[1].matchAll(/"([\w:]+)"/g)) {
    const modules = defaults.filter((d) =>
      permission === "core:default" ? d.core : permission === `${d.core ? "core:" : ""}${d.module}:default`,
    );
    assert.ok(modules.length > 0, `unknown permission ${permission} in access/grant.cpp`);
    for (const d of modules) for (const c of d.commands) granted.push(identifier(d.module, c));
  }
  return [...new Set(granted)].sort();
}

// The commands of the modules the tool does not list, read from their
// tables' rows in the source: `{"<name>", <handler>}`.
function answeredOutsideTables() {
  const read = (file) => [...source(file).matchAll(/^\s*\{"(\w+)", \w+\},?$/gm)].map((m) => m[1]);
  return [
    ...read("shell/modules/app.cpp").map((c) => identifier("app", c)),
    ...read("notification/service.cpp").map((c) => identifier("notification", c)),
  ];
}

// The directory names listed in the first column of the resolve_directory table.
function documentedDirectories(text) {
  const start = text.indexOf("### `plugin:path|resolve_directory`");
  const end = text.indexOf("\n## ", start);
  const names = [];
  let inTable = false;
  for (const line of text.slice(start, end).split("\n")) {
    if (/^\|-/.test(line)) inTable = true; // the rows below the header
    if (!inTable || !line.startsWith("| `")) continue;
    const first = line.split("|")[1];
    for (const m of first.matchAll(/`(\w+)`/g)) names.push(m[1]);
  }
  return names;
}

// ---------------------------------------------------------- the page library

const REPLIES = {
  "plugin:event|listen": 5,
  // What the wrappers turn into the objects of OBJECTS.
  "plugin:image|new": 7,
  "plugin:menu|new": { rid: 8, id: "menu-8" },
  "plugin:menu|items": [
    { rid: 9, id: "open", kind: "item" },
    { rid: 10, id: "export", kind: "submenu" },
  ],
  "plugin:tray|new": { rid: 11, id: "status" },
  "plugin:notification|is_permission_granted": true,
  "plugin:notification|request_permission": "granted",
};

// A page with the shell's scripts and the module libraries, whose invoke
// records every call and answers at once.
function libraryPage() {
  const calls = [];
  const page = makePage();
  page.load("shell/js/namespace.js");
  Object.defineProperty(page.window.__TAVERIX_INTERNALS__, "invoke", {
    value(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args === undefined ? {} : args)) });
      return Promise.resolve(command in REPLIES ? REPLIES[command] : null);
    },
  });
  page.load("shell/js/core.js");
  page.load("shell/js/api.js");
  page.load("notification/js/service.js", { wrap: true });
  page.load("notification/js/module.js", { wrap: true });
  page.calls = calls;
  page.bridge = page.window.__TAVERIX__;
  return page;
}

// How to get each object the reference lists methods of, and the module
// whose commands its methods call.
const OBJECTS = {
  Image: { module: "image", make: (bridge) => bridge.image.new("AAAA", 1, 1) },
  Menu: { module: "menu", make: (bridge) => bridge.menu.new() },
  MenuItem: { module: "menu", make: async (bridge) => (await bridge.menu.items(8))[0] },
  Submenu: { module: "menu", make: async (bridge) => (await bridge.menu.items(8))[1] },
  TrayIcon: { module: "tray", make: (bridge) => bridge.tray.new() },
};

// The command a method of an object calls: the one named after it in its
// module, but close() is resources|close.
function methodCommand(module, method) {
  if (method === "close") return identifier("resources", "close");
  return identifier(module, method.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`));
}

// The methods an object has, from its prototype chain, sorted.
function methodsOf(object) {
  const names = [];
  for (const key in object) if (typeof object[key] === "function") names.push(key);
  return names.sort();
}

// The functions of each namespace of the bridge global, by namespace.
function runtimeWrappers(bridge) {
  const out = {};
  for (const namespace of Object.keys(bridge)) {
    out[namespace] = Object.keys(bridge[namespace])
      .filter((member) => typeof bridge[namespace][member] === "function")
      .sort();
  }
  return out;
}

// A distinct value for each parameter, and what the call must then send.
function sampleArgs(params) {
  const values = [];
  const sent = {};
  params.forEach((p, i) => {
    if (p.name === "handler") {
      values.push(() => {});
      sent.handler = Number; // any callback id
    } else if (p.name === "options") {
      values.push({ target: `target-${i}` });
      sent.target = `target-${i}`;
    } else if (p.name === "x" || p.name === "y") {
      values.push(100 + i);
      sent[p.name] = 100 + i;
    } else if (p.rest) {
      values.push(`${p.name}-a`, `${p.name}-b`);
      sent[p.name] = [`${p.name}-a`, `${p.name}-b`];
    } else {
      values.push(`${p.name}-${i}`);
      sent[p.name] = `${p.name}-${i}`;
    }
  });
  return { values, sent };
}

// Calls one wrapper and returns the calls it made; a function it resolves
// with (listen's unlisten) is called too, and its calls follow.
async function callWrapper(page, namespace, member, values, call = () => page.bridge[namespace][member](...values)) {
  const first = page.calls.length;
  const result = await call();
  if (typeof result === "function") await result();
  await settle();
  return page.calls.slice(first);
}

function identifier(module, command) {
  return `plugin:${module}|${command}`;
}

// ------------------------------------------------------------ the typings

function loadTypeScript() {
  const lib = path.join(path.dirname(fs.realpathSync(TSC)), "..", "lib", "typescript.js");
  return require(lib);
}

// The bridge as sdk/taverix.d.ts declares it, seen from a page: the type of
// window.__TAVERIX__ without undefined. Returns {diagnostics, namespaces}
// where namespaces maps each property to its members' call signatures.
function declaredBridge() {
  const ts = loadTypeScript();
  const probeName = path.join(path.dirname(DTS), "__reference_probe__.ts");
  const probeText = 'import "./taverix";\nexport const bridge = window.__TAVERIX__!;\n';
  const options = {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2020,
    module: ts.ModuleKind.ES2020,
    moduleResolution: ts.ModuleResolutionKind.NodeJs,
    lib: ["lib.es2020.d.ts", "lib.dom.d.ts"],
    types: [],
  };
  const host = ts.createCompilerHost(options);
  const getSourceFile = host.getSourceFile.bind(host);
  const fileExists = host.fileExists.bind(host);
  const readFile = host.readFile.bind(host);
  host.getSourceFile = (name, version, ...rest) =>
    path.resolve(name) === probeName
      ? ts.createSourceFile(name, probeText, version)
      : getSourceFile(name, version, ...rest);
  host.fileExists = (name) => path.resolve(name) === probeName || fileExists(name);
  host.readFile = (name) => (path.resolve(name) === probeName ? probeText : readFile(name));
  const program = ts.createProgram([DTS, probeName], options, host);
  const diagnostics = ts
    .getPreEmitDiagnostics(program)
    .map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
  const checker = program.getTypeChecker();
  const probe = program.getSourceFile(probeName);
  const declaration = probe.statements[1].declarationList.declarations[0];
  const bridgeType = checker.getTypeAtLocation(declaration.name);

  const namespaces = {};
  const flags = (type) => type.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown);
  for (const property of checker.getPropertiesOfType(bridgeType)) {
    const type = checker.getTypeOfSymbolAtLocation(property, declaration);
    const members = {};
    for (const member of checker.getPropertiesOfType(type)) {
      const memberType = checker.getTypeOfSymbolAtLocation(member, declaration);
      members[member.name] = {
        isAny: Boolean(flags(memberType)),
        signatures: checker.getSignaturesOfType(memberType, ts.SignatureKind.Call).map((s) => ({
          returns: checker.typeToString(s.getReturnType()),
          params: s.parameters.map((p) => {
            const d = p.valueDeclaration;
            return {
              name: p.name,
              rest: Boolean(d && d.dotDotDotToken),
              optional: Boolean(d && (d.questionToken || d.initializer)),
            };
          }),
        })),
      };
    }
    namespaces[property.name] = { isAny: Boolean(flags(type)), members };
  }
  const exported = checker.getExportsOfModule(checker.getSymbolAtLocation(program.getSourceFile(DTS)));
  // The exported interfaces' members: their call signatures, empty for a
  // member that is not a function.
  const interfaces = {};
  for (const symbol of exported) {
    if (!(symbol.flags & ts.SymbolFlags.Interface)) continue;
    const members = {};
    for (const member of checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(symbol))) {
      const memberType = checker.getTypeOfSymbolAtLocation(member, declaration);
      members[member.name] = checker.getSignaturesOfType(memberType, ts.SignatureKind.Call).map((s) => ({
        returns: checker.typeToString(s.getReturnType()),
        params: s.parameters.map((p) => {
          const d = p.valueDeclaration;
          return { name: p.name, rest: Boolean(d && d.dotDotDotToken), optional: Boolean(d && (d.questionToken || d.initializer)) };
        }),
      }));
    }
    interfaces[symbol.name] = members;
  }
  const directory = exported.find((s) => s.name === "DirectoryName");
  const directories = directory
    ? checker.getDeclaredTypeOfSymbol(directory).types.map((t) => t.value)
    : [];
  return { bridgeIsAny: Boolean(flags(bridgeType)), diagnostics, namespaces, directories, interfaces };
}

const formatParams = (params) =>
  params.map((p) => `${p.rest ? "..." : ""}${p.name}${p.optional ? "?" : ""}`).join(", ");

// ==================================================================== tests

const reference = parseReference(source("docs/commands.md"));
const page = libraryPage();
const runtime = runtimeWrappers(page.bridge);

describe("docs/commands.md", () => {
  test("every command heading is well formed, once, with a Page library line", () => {
    assert.deepEqual(reference.problems, []);
    const seen = new Map();
    for (const s of reference.sections) {
      const key = identifier(s.module, s.command);
      assert.ok(!seen.has(key), `${key} documented twice (lines ${seen.get(key)} and ${s.line})`);
      seen.set(key, s.line);
    }
    assert.ok(reference.sections.length > 0);
  });

  test("every wrapper it names exists in the page library, and every wrapper is documented", () => {
    const named = new Set();
    for (const s of reference.sections) {
      if (!s.wrapper) continue;
      const { namespace, member } = s.wrapper;
      named.add(`${namespace}.${member}`);
      assert.ok(
        (runtime[namespace] || []).includes(member),
        `${identifier(s.module, s.command)} names __TAVERIX__.${namespace}.${member}, which the page library lacks`,
      );
    }
    for (const h of reference.helpers) {
      named.add(`${h.namespace}.${h.member}`);
      assert.ok((runtime[h.namespace] || []).includes(h.member), `line ${h.line}: the page library lacks ${h.namespace}.${h.member}`);
    }
    const undocumented = [];
    for (const [namespace, members] of Object.entries(runtime)) {
      if (namespace === "core") continue; // invoke: the opening describes it
      for (const member of members) if (!named.has(`${namespace}.${member}`)) undocumented.push(`${namespace}.${member}`);
    }
    assert.deepEqual(undocumented, [], "wrappers without a section");
  });

  test("each documented wrapper calls the command of its section, with its parameters as keys", async () => {
    const commands = new Set(reference.sections.map((s) => identifier(s.module, s.command)));
    for (const s of reference.sections) {
      if (!s.wrapper) continue;
      const { namespace, member, params } = s.wrapper;
      const { values, sent } = sampleArgs(params);
      const calls = await callWrapper(page, namespace, member, values);
      const label = `${identifier(s.module, s.command)} via ${namespace}.${member}(${formatParams(params)})`;
      const made = calls.map((c) => c.command);
      assert.ok(made.includes(identifier(s.module, s.command)), `${label} called ${made.join(", ") || "nothing"}`);
      for (const command of made) assert.ok(commands.has(command), `${label} calls ${command}, which has no section`);

      // The table modules' wrappers send each parameter under its own name.
      if (OUTSIDE_TABLES.includes(s.module)) continue;
      const first = calls[0].args;
      assert.deepEqual(Object.keys(first).sort(), Object.keys(sent).sort(), `${label}: keys sent`);
      for (const [key, value] of Object.entries(sent)) {
        if (value === Number) assert.equal(typeof first[key], "number", `${label}: ${key}`);
        else assert.deepEqual(first[key], value, `${label}: ${key}`);
      }
    }
  });

  test("each helper listens to its module's event and hands the handler the payload", async () => {
    assert.ok(reference.helpers.length > 0, "no Page library helper lines");
    const internals = page.window.__TAVERIX_INTERNALS__;
    for (const { namespace, member, params } of reference.helpers) {
      const name = `${namespace}.${member}`;
      assert.deepEqual(formatParams(params), "handler", name);
      const seen = [];
      const first = page.calls.length;
      const unlisten = await page.bridge[namespace][member]((payload) => seen.push(payload));
      const calls = page.calls.slice(first);
      assert.deepEqual(calls.map((c) => c.command), ["plugin:event|listen"], name);
      assert.equal(calls[0].args.event, namespace, `${name} listens to the ${namespace} event`);
      assert.ok(internals.runCallback(calls[0].args.handler, { event: namespace, id: 5, payload: { sent: name } }));
      assert.deepEqual(JSON.parse(JSON.stringify(seen)), [{ sent: name }], `${name} hands over the payload`);
      assert.equal(typeof unlisten, "function", name);
      await unlisten();
      assert.equal(page.calls.at(-1).command, "plugin:event|unlisten", name);
      await assert.rejects(page.bridge[namespace][member]("not a function"), (e) => e === `${name}: the handler must be a function`);
    }
  });

  test("the objects have exactly the documented methods, each calling its command on the object's rid", async () => {
    assert.deepEqual(Object.keys(reference.objects).sort(), Object.keys(OBJECTS).sort(), "objects documented");
    const commands = new Set(reference.sections.map((s) => identifier(s.module, s.command)));
    for (const [name, { module, make }] of Object.entries(OBJECTS)) {
      const object = await make(page.bridge);
      assert.equal(typeof object.rid, "number", `${name} holds its rid`);
      assert.ok(Object.isFrozen(object), `${name} is frozen`);
      const documented = reference.objects[name];
      assert.deepEqual(methodsOf(object), documented.map((m) => m.name).sort(), `${name}: methods`);
      for (const { name: method, params } of documented) {
        const label = `${name}.${method}(${formatParams(params)})`;
        const command = methodCommand(module, method);
        assert.ok(commands.has(command), `${label} calls ${command}, which has no section`);
        const { values, sent } = sampleArgs(params);
        const calls = await callWrapper(page, null, null, values, () => object[method](...values));
        assert.deepEqual(calls.map((c) => c.command), [command], label);
        assert.deepEqual(calls[0].args, { rid: object.rid, ...sent }, `${label}: arguments`);
      }
    }
  });

  test("listen's result ends the listener it made, once", async () => {
    const first = page.calls.length;
    const unlisten = await page.bridge.event.listen("orders/changed", () => {});
    assert.equal(await unlisten(), null);
    assert.equal(await unlisten(), null);
    const calls = page.calls.slice(first);
    assert.deepEqual(
      calls.map((c) => c.command),
      ["plugin:event|listen", "plugin:event|unlisten"],
    );
    assert.deepEqual(calls[1].args, { event: "orders/changed", eventId: REPLIES["plugin:event|listen"] });
  });
});

describe("the shell's command tables", () => {
  let tables;
  before(() => {
    if (NO_TABLE) return;
    let out;
    try {
      out = execFileSync(COMMAND_TABLE, { encoding: "utf8" });
    } catch (error) {
      throw new Error(`cannot run ${COMMAND_TABLE} (build the taverix-command-table target): ${error.message}`);
    }
    tables = JSON.parse(out);
  });

  test("the tool lists every documented module the shell answers from a table", { skip: NO_TABLE }, () => {
    const documented = new Set(reference.sections.map((s) => s.module));
    for (const outside of OUTSIDE_TABLES) documented.delete(outside);
    assert.deepEqual(Object.keys(tables).sort(), [...documented].sort());
    for (const [module, commands] of Object.entries(tables)) {
      assert.ok(commands.length > 0, module);
      for (const c of commands) assert.match(c, /^[a-z][a-z_]*$/, `${module}|${c}`);
    }
  });

  test("the reference documents exactly the commands of each table", { skip: NO_TABLE }, () => {
    for (const [module, commands] of Object.entries(tables)) {
      const documented = reference.sections.filter((s) => s.module === module).map((s) => s.command);
      assert.deepEqual(
        {
          undocumented: commands.filter((c) => !documented.includes(c)),
          "documented but not in the table": documented.filter((c) => !commands.includes(c)),
        },
        { undocumented: [], "documented but not in the table": [] },
        module,
      );
    }
  });

  test("each command's section names its camelCase wrapper", { skip: NO_TABLE }, () => {
    for (const [module, commands] of Object.entries(tables)) {
      for (const command of commands) {
        const section = reference.sections.find((s) => s.module === module && s.command === command);
        assert.ok(section && section.wrapper, `${module}|${command} has no wrapper in its section`);
        const [namespace, member] = expectedWrapper(module, command);
        assert.equal(`${section.wrapper.namespace}.${section.wrapper.member}`, `${namespace}.${member}`, `${module}|${command}`);
      }
    }
  });

  test("the page library has a wrapper for each command, and no wrapper for a command the table lacks", { skip: NO_TABLE }, async () => {
    for (const [module, commands] of Object.entries(tables)) {
      const wanted = new Set(commands.map((c) => expectedWrapper(module, c)[1]));
      const helpers = new Set(reference.helpers.filter((h) => h.namespace === module).map((h) => h.member));
      const wrappers = runtime[module].filter((m) => !helpers.has(m));
      assert.deepEqual(wrappers.filter((m) => !wanted.has(m)), [], `${module}: wrappers without a command`);
      const reached = new Set();
      for (const member of wrappers) {
        const args = module === "event" ? ["x", () => {}] : [];
        for (const call of await callWrapper(page, module, member, args)) reached.add(call.command);
      }
      for (const command of reached) {
        assert.ok(command.startsWith(`plugin:${module}|`), `${module} wrappers call ${command}`);
        assert.ok(commands.includes(command.split("|")[1]), `${module} wrappers call ${command}, which the table lacks`);
      }
      assert.deepEqual(
        commands.filter((c) => !reached.has(identifier(module, c))),
        [],
        `${module}: commands no wrapper reaches`,
      );
    }
  });
});

describe("every command at a glance", () => {
  const rows = glanceTable(source("docs/commands.md"));

  test("the table lists exactly the commands the grant opens, once each", () => {
    assert.ok(rows && rows.length > 0, "no table under ## Every command at a glance");
    const listed = rows.map((r) => identifier(r.module, r.command));
    assert.deepEqual(listed.filter((c, i) => listed.indexOf(c) !== i), [], "listed twice");
    assert.deepEqual([...listed].sort(), grantedCommands());
  });

  test("each state is what the shell does, the counts in the text agree, and what answers has a section", { skip: NO_TABLE }, () => {
    const tables = JSON.parse(execFileSync(COMMAND_TABLE, { encoding: "utf8" }));
    const answered = new Set(answeredOutsideTables());
    for (const [module, commands] of Object.entries(tables)) for (const c of commands) answered.add(identifier(module, c));
    const wrong = rows
      .map((r) => ({ command: identifier(r.module, r.command), state: r.state }))
      .filter((r) => r.state !== (answered.has(r.command) ? "answers" : "not found"));
    assert.deepEqual(wrong, [], "rows whose state is wrong");

    const answering = rows.filter((r) => r.state === "answers").length;
    const text = source("docs/commands.md");
    const intro = text.slice(text.indexOf("## Every command at a glance"), text.indexOf("| module | command | state |"));
    const counts = [...intro.matchAll(/\b(\d+)\b/g)].map((m) => Number(m[1]));
    assert.deepEqual(counts, [rows.length, answering, rows.length - answering], "the counts in the table's introduction");

    const documented = new Set(reference.sections.map((s) => identifier(s.module, s.command)));
    for (const r of rows) {
      const command = identifier(r.module, r.command);
      assert.equal(documented.has(command), r.state === "answers", `${command}: a section exactly when it answers`);
    }
  });
});

describe("sdk/taverix.d.ts", { skip: NO_TSC }, () => {
  let declared;
  before(() => {
    declared = declaredBridge();
  });

  test("compiles, and types the bridge without any", () => {
    assert.deepEqual(declared.diagnostics, []);
    assert.equal(declared.bridgeIsAny, false);
    const loose = [];
    for (const [namespace, { isAny, members }] of Object.entries(declared.namespaces)) {
      if (isAny) loose.push(namespace);
      for (const [member, m] of Object.entries(members)) if (m.isAny) loose.push(`${namespace}.${member}`);
    }
    assert.deepEqual(loose, []);
  });

  test("declares exactly the namespaces and functions of the page library", () => {
    assert.deepEqual(Object.keys(declared.namespaces).sort(), Object.keys(runtime).sort());
    for (const [namespace, members] of Object.entries(runtime)) {
      const functions = Object.entries(declared.namespaces[namespace].members)
        .filter(([, m]) => m.signatures.length > 0)
        .map(([name]) => name)
        .sort();
      assert.deepEqual(functions, members, namespace);
      assert.deepEqual(Object.keys(declared.namespaces[namespace].members).sort(), members, `${namespace}: non-function members`);
    }
  });

  test("declares each documented wrapper and helper with the documented parameters, returning a promise", () => {
    const documented = [...reference.sections.filter((s) => s.wrapper).map((s) => s.wrapper), ...reference.helpers];
    for (const { namespace, member, params } of documented) {
      const d = declared.namespaces[namespace]?.members[member];
      assert.ok(d, `${namespace}.${member} is not declared`);
      for (const signature of d.signatures) {
        assert.equal(formatParams(signature.params), formatParams(params), `${namespace}.${member}`);
        // sendNotification hands back the Notification it made.
        if (member !== "sendNotification") assert.match(signature.returns, /^Promise</, `${namespace}.${member}`);
      }
    }
  });

  test("declares each object with its fields and the documented methods, returning promises", async () => {
    for (const [name, methods] of Object.entries(reference.objects)) {
      const members = declared.interfaces[name];
      assert.ok(members, `${name} is not an exported interface`);
      const fields = Object.keys(members).filter((m) => members[m].length === 0);
      const object = await OBJECTS[name].make(page.bridge);
      assert.deepEqual(fields.sort(), Object.keys(object).sort(), `${name}: fields`);
      assert.deepEqual(
        Object.keys(members).filter((m) => members[m].length > 0).sort(),
        methods.map((m) => m.name).sort(),
        `${name}: methods`,
      );
      for (const { name: method, params } of methods) {
        for (const signature of members[method]) {
          assert.equal(formatParams(signature.params), formatParams(params), `${name}.${method}`);
          assert.match(signature.returns, /^Promise</, `${name}.${method}`);
        }
      }
    }
  });

  test("DirectoryName, the reference and the shell know the same folders", () => {
    const shell = [...source("shell/modules/path.cpp").matchAll(/name == "(\w+)"/g)].map((m) => m[1]);
    assert.ok(shell.length > 0, "no folder names found in shell/modules/path.cpp");
    const sorted = (list) => [...new Set(list)].sort();
    assert.deepEqual(sorted(declared.directories), sorted(shell), "taverix.d.ts against path.cpp");
    assert.deepEqual(sorted(documentedDirectories(source("docs/commands.md"))), sorted(shell), "commands.md against path.cpp");
  });
});
