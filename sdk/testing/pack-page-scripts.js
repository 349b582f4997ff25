"use strict";
// npm's prepack step: copies the app's page scripts, which the double runs,
// into testing/page/ so that the packed package holds them (the source tree
// keeps one copy of each, where the app builds them in from). An argument
// names another folder to copy them to.
const fs = require("node:fs");
const path = require("node:path");

const ROOT = path.resolve(__dirname, "..", "..");
const OUT = process.argv[2] ? path.resolve(process.argv[2]) : path.join(__dirname, "page");
const FILES = ["shell/js/namespace.js", "shell/js/core.js", "notification/js/service.js", "shell/js/api.js",
  "notification/js/module.js", "scripts/notification-bridge.js"];

fs.rmSync(OUT, { recursive: true, force: true });
fs.mkdirSync(OUT, { recursive: true });
for (const file of FILES) fs.copyFileSync(path.join(ROOT, file), path.join(OUT, path.basename(file)));
