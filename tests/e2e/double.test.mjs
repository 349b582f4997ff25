// The test double of the bridge global (sdk/testing/fake-bridge.js) against
// the real app: one table of calls, each an expression of the bridge `b`,
// run in the app's dashboard and in the double (in node, with the profile's
// home folder), and their outcomes compared, so the double cannot drift
// from what the app answers: results, shapes, refusal texts and that
// refusals are strings.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';

import { bridgePage } from './lib/bridge-pages.mjs';
import { useHarness } from './lib/harness.mjs';

const h = useHarness();
const require = createRequire(import.meta.url);
const { installFakeBridge } = require('../../sdk/testing/fake-bridge.js');

const TABLE = [
  // What the app is.
  'b.app.getName()', 'b.app.getVersion()', 'b.app.getIdentifier()', 'b.app.getBundleType()',
  'b.app.supportsMultipleWindows()',
  // Its window and web view, as far as no geometry is concerned.
  'b.window.title()', 'b.window.getAllWindows()', 'b.window.isMaximized()', 'b.window.isMinimized()',
  'b.window.isFullscreen()', 'b.window.isDecorated()', 'b.window.isResizable()', 'b.window.isVisible()',
  'b.window.isClosable()', 'b.window.isAlwaysOnTop()', 'b.window.scaleFactor()', 'b.window.theme()',
  'b.window.innerSize()', 'b.webview.webviewSize()',
  'b.webview.getAllWebviews()', 'b.webview.internalToggleDevtools()',
  'b.window.title("nope")', 'b.window.innerSize(5)', 'b.webview.webviewSize("nope")',
  'b.window.activityName()', 'b.window.sceneIdentifier()',
  'b.core.invoke("plugin:window|monitor_from_point", { x: 1 })',
  // Path text and folders.
  'b.path.join("a", "../b", "c")', 'b.path.basename("/a/b.txt", ".txt")', 'b.path.dirname("/a/b/c")',
  'b.path.extname("x.tar.gz")', 'b.path.normalize("/a//b/../c/")', 'b.path.isAbsolute("a")',
  'b.path.resolve("x", "../y")', 'b.path.resolveDirectory("download", "orders.csv")',
  'b.path.resolveDirectory("appData", "db.sqlite")', 'b.path.resolveDirectory("picture")',
  'b.core.invoke("plugin:path|resolve_directory", { directory: "secrets" })',
  'b.path.resolveDirectory("appData", "../x")', 'b.core.invoke("plugin:path|join", { paths: ["a", 1] })',
  'b.core.invoke("plugin:path|join", { paths: "a" })', 'b.core.invoke("plugin:path|basename", {})',
  // The grant, the commands the app does not implement, the transport.
  'b.core.invoke("plugin:window|close")', 'b.core.invoke("close")', 'b.core.invoke("plugin:notification|show")',
  'b.core.invoke("plugin:notification|get_active")', 'b.core.invoke("")', 'b.core.invoke(42)', 'b.core.invoke()',
  'b.core.invoke("plugin:app|name", { big: "a".repeat(1048576) })',
  // Events and the app's listeners.
  'b.core.invoke("plugin:app|register_listener", { event: null, handler: 1 })',
  'b.core.invoke("plugin:app|register_listener", { event: "back", handler: 7 })',
  'b.core.invoke("plugin:app|remove_listener", { event: "back" })',
  'b.event.emit("bad name!")', 'b.event.emit("orders/changed", { count: 1 })', 'b.event.emitTo("main", "x")',
  'b.core.invoke("plugin:event|emit_to", { event: "x" })',
  'b.core.invoke("plugin:event|unlisten", { event: "x", eventId: 1.5 })',
  'b.core.invoke("plugin:event|listen", { event: "x", handler: "h" })', 'b.event.listen("x", 1)',
  'b.event.listen("x", () => {}).then((stop) => stop()).then((r) => [r, typeof r])',
  // Notifications (the app grants them without asking).
  'b.notification.isPermissionGranted()', 'b.notification.requestPermission()',
  'b.core.invoke("plugin:notification|notify", {})', 'b.core.invoke("plugin:notification|notify", { options: 1 })',
  'b.core.invoke("plugin:notification|notify", { options: { title: 5 } })',
  'b.path.resolveDirectory("runtime")', 'b.path.resolveDirectory("appConfig")',
  // Resources: shapes and the refusal of a rid of nothing.
  'b.resources.close(987654)', 'b.image.size(987654)',
  'b.image.new(new Uint8Array(16), 2, 2).then((i) => i.size())',
  'b.image.new(new Uint8Array(16), 2, 2).then((i) => i.close().then(() => i.size()))',
  'b.menu.new().then((m) => [typeof m.rid, m.kind])',
  'b.menu.new({ kind: "item", text: "Open" }).then((i) => i.setText("Open…").then(() => i.text()))',
  'b.tray.new({ id: "main" }).then((t) => [typeof t.rid, t.id])',
];

// Outcomes as the page's settle() gives them.
const settle = (promise) => Promise.resolve(promise).then(
  (value) => ({ ok: true, value }),
  (error) => ({ ok: false, error: typeof error === 'string' ? error : String((error && error.message) || error), type: typeof error }));

test('the double answers the table of calls as the app does', async () => {
  const profile = h.profile();
  const { app, seen } = await h.openDashboard(bridgePage({
    report: 'table',
    probe: `
      const out = [];
      for (const code of ${JSON.stringify(TABLE)}) {
        out.push(await settle(new Function('b', 'return ' + code)(__TAVERIX__)));
      }
      return out;`,
  }), { report: 'table', profile });

  const page = {};
  installFakeBridge(page, {
    home: profile.HOME, dataHome: profile.XDG_DATA_HOME, configHome: profile.XDG_CONFIG_HOME,
    cacheHome: profile.XDG_CACHE_HOME, runtimeDir: profile.XDG_RUNTIME_DIR,
  });
  const double = [];
  for (const code of TABLE) double.push(await settle(new Function('b', `return ${code}`)(page.__TAVERIX__)));

  const differ = TABLE.map((code, i) => ({ code, app: seen[i], double: double[i] }))
    .filter(({ app: a, double: d }) => !isDeepStrictEqual(a, d));
  assert.deepEqual(differ, [], 'calls the double answers otherwise than the app');
  assert.equal(seen.length, TABLE.length);
  assert.ok(app.running, app.output());
});
