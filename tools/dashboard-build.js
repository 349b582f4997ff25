"use strict";
// The demo dashboard (examples/dashboard), a TypeScript project of its own,
// built as its package.json and tsconfig files say but without npm: a copy
// of the project in a folder of the caller's, with the package
// @taverix/desktop-sdk in its node_modules where `npm install` puts a
// `file:` dependency (a link to sdk/), compiled by the TypeScript compiler
// (TAVERIX_TSC; else the demo's own node_modules/.bin/tsc, when `npm
// install` was run there; else `tsc` on PATH, Debian's node-typescript).
// tools/demo serves what it makes; tests/js/dashboard.test.js compiles it
// and runs its tests.

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const ROOT = path.resolve(__dirname, "..");
const DASHBOARD = path.join(ROOT, "examples", "dashboard");
const SDK = path.join(ROOT, "sdk");

// What tsc reads: the project's files and its sources.
const PROJECT = ["package.json", "tsconfig.json", "tsconfig.test.json", "src", "test"];
// The page's own files, served as they are beside the compiled scripts.
const ASSET_TYPES = new Set([".html", ".css", ".csv", ".png", ".svg"]);

function tsc() {
  if (process.env.TAVERIX_TSC) return process.env.TAVERIX_TSC;
  const local = path.join(DASHBOARD, "node_modules", ".bin", "tsc");
  return fs.existsSync(local) ? local : "tsc";
}

// The page's files that are served as they are (index.html first).
function assets() {
  return fs
    .readdirSync(DASHBOARD, { withFileTypes: true })
    .filter((entry) => entry.isFile() && ASSET_TYPES.has(path.extname(entry.name)))
    .map((entry) => entry.name)
    .sort((a, b) => (a === "index.html" ? -1 : b === "index.html" ? 1 : a.localeCompare(b)));
}

// Every file under `dir`, as paths relative to it.
function filesUnder(dir, prefix = "") {
  const out = [];
  for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const relative = path.join(prefix, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(dir, relative));
    else out.push(relative);
  }
  return out.sort();
}

// The newest modification time of the project's files (ms), to tell when it
// needs compiling again.
function newestSource() {
  let newest = 0;
  for (const name of PROJECT) {
    const full = path.join(DASHBOARD, name);
    if (!fs.existsSync(full)) continue;
    const files = fs.statSync(full).isDirectory() ? filesUnder(full).map((f) => path.join(full, f)) : [full];
    for (const file of files) newest = Math.max(newest, fs.statSync(file).mtimeMs);
  }
  return newest;
}

// Lays the project out in `dir` (made if need be; what was there before of
// it is replaced): its files, node_modules/@taverix/desktop-sdk linked to
// sdk/, and, given `nodeTypes` (a folder), node_modules/@types/node linked to
// it. Returns `dir`.
function layOut(dir, { nodeTypes } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  for (const name of PROJECT) {
    const from = path.join(DASHBOARD, name);
    const to = path.join(dir, name);
    fs.rmSync(to, { recursive: true, force: true });
    if (fs.existsSync(from)) fs.cpSync(from, to, { recursive: true });
  }
  const link = (target, at) => {
    fs.mkdirSync(path.dirname(at), { recursive: true });
    fs.rmSync(at, { recursive: true, force: true });
    fs.symlinkSync(target, at, "dir");
  };
  link(SDK, path.join(dir, "node_modules", "@taverix", "desktop-sdk"));
  if (nodeTypes) link(nodeTypes, path.join(dir, "node_modules", "@types", "node"));
  return dir;
}

// Runs tsc on the project laid out in `dir` with one of its configs
// (tsconfig.json: the page, to dist/; tsconfig.test.json: the page and its
// tests, to dist-test/). Resolves with {status, output}: tsc's exit status
// (null if it could not run, with `error`) and what it printed, its paths
// named as in the source tree (examples/dashboard/src/...).
function compile(dir, config = "tsconfig.json") {
  const command = tsc();
  return new Promise((resolve) => {
    const child = spawn(command, ["--pretty", "false", "-p", config], { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("error", (error) =>
      resolve({ status: null, output, error: `cannot run ${command} (Debian package node-typescript): ${error.message}` }));
    child.on("close", (status) => {
      const named = output.replace(/^(src\/|test\/|tsconfig[\w.]*\.json)/gm, "examples/dashboard/$1");
      resolve({ status, output: named });
    });
  });
}

module.exports = { ROOT, DASHBOARD, SDK, tsc, assets, filesUnder, newestSource, layOut, compile };
