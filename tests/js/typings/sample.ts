// A page that uses every wrapper of the bridge global, checked against
// docs/taverix.d.ts with `tsc --noEmit -p tests/js/typings` (never run). The
// `@ts-expect-error` lines must stay errors: if the declarations lost their
// types (an `any` somewhere), tsc would report those lines as unused.

import type {
  DirectoryName,
  Monitor,
  Position,
  Size,
  TaverixBridge,
  TaverixEvent,
  Theme,
  UnlistenFn,
  WebviewInfo,
} from "../../../docs/taverix";

// The bridge is absent outside the app.
// @ts-expect-error: possibly undefined
window.__TAVERIX__.window.title();

const found = window.__TAVERIX__;
if (!found) throw new Error("not running in the app");
// Typed by the global declaration alone, so that any loss of types shows.
const bridge = found;
const named: TaverixBridge = bridge;
// @ts-expect-error: the global is read-only
window.__TAVERIX__ = named;

const sink: unknown[] = [];
function use(...values: unknown[]): void {
  sink.push(...values);
}

async function core(): Promise<void> {
  const size = await bridge.core.invoke<Size>("plugin:window|inner_size", { label: "main" });
  const width: number = size.width;
  const anything: unknown = await bridge.core.invoke("plugin:app|name");
  use(width, anything);
  // @ts-expect-error: arguments are an object, not a list
  bridge.core.invoke("plugin:path|join", ["a", "b"]);
  // @ts-expect-error: the command is text
  bridge.core.invoke(7);
}

async function app(): Promise<void> {
  const name: string = await bridge.app.getName();
  const version: string = await bridge.app.getVersion();
  const identifier: string = await bridge.app.getIdentifier();
  const shell: string = await bridge.app.getShellVersion();
  const bundle: null = await bridge.app.getBundleType();
  const many: boolean = await bridge.app.supportsMultipleWindows();
  use(name, version, identifier, shell, bundle, many);
  // @ts-expect-error: the name is text
  const wrong: number = await bridge.app.getName();
  use(wrong);
}

async function events(): Promise<void> {
  const unlisten: UnlistenFn = await bridge.event.listen<{ count: number }>(
    "orders/changed",
    (e: TaverixEvent<{ count: number }>) => use(e.event, e.id, e.payload.count)
  );
  const stopped: null = await unlisten();
  use(stopped);

  // The app's window events come with typed payloads.
  await bridge.event.listen("window:resized", (e) => use(e.payload.width, e.payload.height));
  await bridge.event.listen("window:moved", (e) => use(e.payload.x + e.payload.y));
  await bridge.event.listen("window:focus", (e) => {
    const nothing: null = e.payload;
    use(nothing);
  });
  await bridge.event.listen("window:blur", () => use("blur"));
  await bridge.event.listen("window:scale-factor-changed", (e) => use(e.payload.scaleFactor * 2));
  await bridge.event.listen("window:theme-changed", (e) => {
    const theme: Theme = e.payload;
    use(theme);
  }, { target: "main" });
  // Any other name: the payload is unknown until the page says otherwise.
  await bridge.event.listen("chat/message", (e) => use(e.payload));

  await bridge.event.emit("orders/changed", { count: 3 });
  await bridge.event.emit("ping");
  const sent: null = await bridge.event.emitTo("main", "orders/changed", { count: 4 });
  use(sent);

  // @ts-expect-error: a resize carries a size, not a position
  await bridge.event.listen("window:resized", (e) => use(e.payload.x));
  // @ts-expect-error: the theme is "light" or "dark"
  await bridge.event.listen("window:theme-changed", (e) => { const t: "blue" = e.payload; use(t); });
  // @ts-expect-error: the payload of an unknown event is not any
  await bridge.event.listen("chat/message", (e) => use(e.payload.text));
  // @ts-expect-error: the handler is a function
  await bridge.event.listen("orders/changed", 42);
  // @ts-expect-error: the target is a label
  await bridge.event.listen("orders/changed", () => {}, { target: 1 });
  // @ts-expect-error: emitTo takes the target first
  await bridge.event.emitTo("orders/changed");
  // @ts-expect-error: unlisten is reached through listen's result
  bridge.event.unlisten("orders/changed", 1);
}

async function windows(): Promise<void> {
  const w = bridge.window;
  const title: string = await w.title();
  const inner: Size = await w.innerSize("main");
  const outer: Size = await w.outerSize();
  const innerAt: Position = await w.innerPosition();
  const outerAt: Position = await w.outerPosition("main");
  const scale: number = await w.scaleFactor();
  const flags: boolean[] = await Promise.all([
    w.isMaximized(),
    w.isMinimized(),
    w.isFullscreen(),
    w.isFocused(),
    w.isVisible(),
    w.isDecorated(),
    w.isResizable(),
    w.isEnabled(),
    w.isAlwaysOnTop(),
    w.isClosable(),
    w.isMinimizable(),
    w.isMaximizable("main"),
  ]);
  const theme: Theme = await w.theme();
  const labels: string[] = await w.getAllWindows();
  const monitors: Monitor[] = await w.availableMonitors();
  const current: Monitor | null = await w.currentMonitor();
  const primary: Monitor | null = await w.primaryMonitor();
  const there: Monitor | null = await w.monitorFromPoint(10, 20, "main");
  const pointer: Position = await w.cursorPosition();
  const toggled: null = await w.internalToggleMaximize();
  use(title, inner, outer, innerAt, outerAt, scale, flags, theme, labels, monitors);
  use(current, primary, there, pointer, toggled);
  if (there) {
    const name: string | null = there.name;
    const work: Size = there.workArea.size;
    use(name, work, there.workArea.position.x, there.scaleFactor, there.position, there.size);
  }
  w.activityName().catch((reason: unknown) => use(reason));
  w.sceneIdentifier().catch((reason: unknown) => use(reason));

  // @ts-expect-error: a label is text
  await w.innerSize(1);
  // @ts-expect-error: misspelt wrapper
  await w.innerSise();
  // @ts-expect-error: the commands' own names are not wrappers
  await w.inner_size();
  // @ts-expect-error: a monitor may be null
  const notNull: Monitor = await w.currentMonitor();
  // @ts-expect-error: the point comes first
  await w.monitorFromPoint("main");
  // @ts-expect-error: the theme is "light" or "dark"
  const blue: "blue" = await w.theme();
  use(notNull, blue);
}

async function webviews(): Promise<void> {
  const all: WebviewInfo[] = await bridge.webview.getAllWebviews();
  const windowLabel: string = all[0].windowLabel;
  const at: Position = await bridge.webview.webviewPosition();
  const size: Size = await bridge.webview.webviewSize("main");
  const nothing: null = await bridge.webview.internalToggleDevtools();
  use(windowLabel, at, size, nothing);
  // @ts-expect-error: a label is text
  await bridge.webview.webviewSize(true);
  // @ts-expect-error: the webview wrappers are not window wrappers
  await bridge.webview.innerSize();
}

async function paths(): Promise<void> {
  const p = bridge.path;
  const base: string = await p.basename("/x/y.txt", ".txt");
  const dir: string = await p.dirname("/x/y.txt");
  const ext: string = await p.extname("y.txt");
  const absolute: boolean = await p.isAbsolute("/x");
  const joined: string = await p.join("a", "b", "../c");
  const none: string = await p.join();
  const normal: string = await p.normalize("/a//b/../c/");
  const resolved: string = await p.resolve("/a", "b");
  const logs: string = await p.resolveDirectory("appLog");
  const thumb: string = await p.resolveDirectory("appCache", "thumbs/a.png");
  const folders: DirectoryName[] = ["home", "localData", "runtime", "temp", "appLocalData"];
  use(base, dir, ext, absolute, joined, none, normal, resolved, logs, thumb, folders);

  // @ts-expect-error: not a folder the app knows
  await p.resolveDirectory("downloads");
  // @ts-expect-error: join takes the parts, not a list
  await p.join(["a", "b"]);
  // @ts-expect-error: a path is text
  await p.dirname(null);
  // @ts-expect-error: isAbsolute answers a boolean
  const text: string = await p.isAbsolute("/x");
  use(text);
}

async function notifications(): Promise<void> {
  const n = bridge.notification;
  const granted: boolean = await n.isPermissionGranted();
  const answer: "granted" | "denied" | "default" = await n.requestPermission();
  const shown: Notification = n.sendNotification({ title: "Order shipped", body: "#4411" });
  const titled: Notification = n.sendNotification("Order shipped");
  use(granted, answer, shown, titled);
  // @ts-expect-error: sendNotification returns the notification, not a promise
  await n.sendNotification("x").then(() => {});
  // @ts-expect-error: the body is text
  n.sendNotification({ body: 1 });
}

function unanswered(): void {
  // @ts-expect-error: the menu module answers nothing yet
  bridge.menu.new();
  // @ts-expect-error: there is no resources namespace
  use(bridge.resources);
}

use(core, app, events, windows, webviews, paths, notifications, unanswered);
