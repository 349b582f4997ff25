// A page that uses every wrapper of the bridge global, checked against
// sdk/taverix.d.ts with `tsc --noEmit -p tests/js/typings` (never run). The
// `@ts-expect-error` lines must stay errors: if the declarations lost their
// types (an `any` somewhere), tsc would report those lines as unused.

import type {
  DirectoryName,
  Image,
  Menu,
  MenuEntry,
  MenuItem,
  MenuItemSpec,
  Monitor,
  Position,
  Size,
  Submenu,
  TaverixBridge,
  TaverixEvent,
  TaverixNotification,
  Theme,
  TrayEvent,
  TrayIcon,
  UnlistenFn,
  WebviewInfo,
} from "../../../sdk/taverix";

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

// The page's own events, declared: their names and payloads are checked.
declare module "../../../sdk/taverix" {
  interface PageEventPayloads {
    "orders/changed": { count: number };
    "orders/cleared": null;
  }
}

async function events(): Promise<void> {
  const unlisten: UnlistenFn = await bridge.event.listen("orders/changed", (e) =>
    use(e.event, e.id, e.payload.count)
  );
  await bridge.event.listen("orders/cleared", (e) => {
    const nothing: null = e.payload;
    use(nothing);
  });
  await bridge.event.emit("orders/changed", { count: 3 });
  await bridge.event.emitTo("main", "orders/cleared", null);
  // @ts-expect-error: a declared event's payload is checked
  await bridge.event.emit("orders/changed", { count: "3" });
  // An undeclared event: the handler says what it expects, null or not.
  await bridge.event.listen("chat/typing", (e: TaverixEvent<{ who: string }>) => use(e.payload.who));
  await bridge.event.listen<{ who: string } | null>("chat/typing", (e) => use(e.payload?.who));
  // @ts-expect-error: a mistyped shell event is no page event
  await bridge.event.listen("window:focuss", () => use("never"));
  // @ts-expect-error: nor is a page's event under the shell's prefix
  await bridge.event.emit("window:custom", 1);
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
  // The menu and tray modules' events.
  await bridge.event.listen("menu", (e) => {
    const itemId: string = e.payload;
    use(itemId);
  });
  await bridge.event.listen("tray", (e) => use(e.payload.id, e.payload.kind, e.payload.position.x));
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
  // @ts-expect-error: a menu event carries the item's id
  await bridge.event.listen("menu", (e) => use(e.payload.rid));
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
  const windowLabel: string | undefined = all[0]?.windowLabel;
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
  const shown: TaverixNotification = n.sendNotification({ title: "Order shipped", body: "#4411" });
  const titled: TaverixNotification = n.sendNotification("Order shipped");
  shown.close();
  titled.onclick = () => use("never called");
  // @ts-expect-error: the app's notification has no tag
  use(titled.tag);
  use(granted, answer, shown, titled);
  // @ts-expect-error: sendNotification returns the notification, not a promise
  await n.sendNotification("x").then(() => {});
  // @ts-expect-error: the body is text
  n.sendNotification({ body: 1 });
}

async function images(): Promise<void> {
  const im = bridge.image;
  const fromBytes: Image = await im.new(new Uint8Array(4), 1, 1);
  const fromClamped: Image = await im.new(new Uint8ClampedArray(16), 2, 2);
  const fromBuffer: Image = await im.new(new ArrayBuffer(4), 1, 1);
  const fromText: Image = await im.new("AAAA/w==", 1, 1);
  const file: Image = await im.fromBytes(new Uint8Array([0x89, 0x50]));
  const onDisk: Image = await im.fromPath("/home/ana/.local/share/com.taverix.desktop/logo.png");
  const pixels: Uint8Array = await im.rgba(fromBytes);
  const byRid: Uint8Array = await im.rgba(fromBytes.rid);
  const size: Size = await im.size({ rid: fromBytes.rid });
  const own: Uint8Array = await file.rgba();
  const ownSize: Size = await file.size();
  const closed: null = await onDisk.close();
  const rid: number = fromText.rid;
  use(fromClamped, fromBuffer, pixels, byRid, size, own, ownSize, closed, rid);

  // @ts-expect-error: pixels are bytes or base64 text, not a list of numbers
  await im.new([255, 0, 0, 255], 1, 1);
  // @ts-expect-error: the size follows the pixels
  await im.new(new Uint8Array(4));
  // @ts-expect-error: rgba resolves with bytes, not text
  const text: string = await file.rgba();
  // @ts-expect-error: an image's rid cannot be changed
  file.rid = 4;
  // @ts-expect-error: a rid is a number or holds one
  await im.size("3");
  // @ts-expect-error: a bare number is no rid
  await im.size(3);
  // @ts-expect-error: nor one inside an object
  await im.size({ rid: 3 });
  // @ts-expect-error: nor the rid of another kind
  await im.size(await bridge.menu.new().then((m) => m.rid));
  use(text);
}

async function menus(): Promise<void> {
  const m = bridge.menu;
  const icon = await bridge.image.fromBytes("iVBORw0KGgo=");
  const menu: Menu = await m.new({
    id: "main",
    items: [
      { id: "open", text: "Open", accelerator: "Ctrl+O", icon },
      { kind: "separator" },
      { kind: "check", id: "wrap", text: "Wrap", checked: true },
      { kind: "submenu", text: "Export", items: [{ id: "csv", text: "CSV" }] },
    ],
  });
  const empty: Menu = await m.new();
  const lone: MenuItem = await m.new({ kind: "check", id: "sound", text: "Sound" });
  const sub: Submenu = await m.new({ kind: "submenu", text: "More" });
  const defaults: Menu = await m.createDefault();
  const entries: MenuEntry[] = await menu.items();
  for (const entry of entries) {
    const text: string = await entry.text();
    if (entry.kind === "submenu") await entry.append({ id: `${entry.id}-more`, text: "More" });
    use(text);
  }
  const specs: MenuItemSpec[] = [lone, sub, { rid: lone.rid }, { text: "New" }];
  await m.append(menu, specs);
  await m.prepend(menu.rid, { text: "First" });
  await m.insert(menu, [lone], 1);
  await menu.insert({ text: "Second" }, 2);
  await m.remove(menu, lone);
  const removed: MenuItem | null = await menu.removeAt(0);
  const found: MenuEntry | null = await m.get(menu, "csv");
  const enabled: boolean = await lone.isEnabled();
  const checked: boolean = await m.isChecked(lone);
  await lone.setText("Sound on");
  await lone.setEnabled(false);
  await lone.setChecked(true);
  await lone.setAccelerator("Ctrl+Shift+S");
  await lone.setAccelerator(null);
  await m.setIcon(lone, icon);
  await lone.setIcon(null);
  await menu.popup({ x: 10, y: 20 });
  await m.popup(menu, undefined, "main");
  const before: Menu | null = await menu.setAsAppMenu();
  const windowBefore: Menu | null = await m.setAsWindowMenu(defaults, "main");
  await sub.setAsHelpMenuForNsapp();
  await m.setAsWindowsMenuForNsapp(sub);
  const stop: UnlistenFn = await m.onAction((id: string) => use(id.toUpperCase()));
  await menu.close();
  use(empty, removed, found, enabled, checked, before, windowBefore, stop);

  // @ts-expect-error: not a kind of entry
  await m.new({ kind: "window" });
  // @ts-expect-error: a menu cannot be put into another
  await m.new({ items: [{ kind: "menu" }] });
  // @ts-expect-error: an item has no items of its own to list
  await lone.items();
  // @ts-expect-error: only a whole menu becomes the menubar
  await sub.setAsAppMenu();
  // @ts-expect-error: enabled is a boolean
  await lone.setEnabled("no");
  // @ts-expect-error: the position is a number
  await menu.insert([], "end");
  // @ts-expect-error: the handler gets the item's id
  await m.onAction((id: number) => use(id));
  // @ts-expect-error: a popup's point has both coordinates
  await menu.popup({ x: 1 });
  // @ts-expect-error: a whole menu cannot go inside another: use a submenu
  await menu.append(menu);
  // @ts-expect-error: nor inside a description's items
  await m.new({ items: [{ kind: "submenu", items: [menu] }] });
  // @ts-expect-error: inside a description, items is always a list
  await m.new({ items: { id: "alone" } });
  // @ts-expect-error: an entry of items is an object, not a bare rid
  await m.new({ items: [lone.rid] });
  // @ts-expect-error: an icon is an image, not a menu entry
  await lone.setIcon(menu);
  // @ts-expect-error: an item is not a menu: it has no items
  await m.append(lone, { id: "x" });
}

async function trays(): Promise<void> {
  const t = bridge.tray;
  const icon = await bridge.image.new(new Uint8Array(4), 1, 1);
  const menu = await bridge.menu.new({ items: [{ id: "quit", text: "Quit" }] });
  const tray: TrayIcon = await t.new({ id: "status", icon, menu, tooltip: "All caught up", showMenuOnLeftClick: false });
  const plain: TrayIcon = await t.new();
  const again: TrayIcon | null = await t.getById("status");
  const gone: boolean = await t.removeById("old");
  await tray.setIcon(icon);
  await t.setIcon(tray, null);
  await tray.setIconWithAsTemplate(icon, true);
  await t.setIconAsTemplate(tray.rid, false);
  await tray.setMenu(null);
  await t.setMenu(tray, menu);
  await tray.setShowMenuOnLeftClick(true);
  await tray.setTitle(null);
  await t.setTooltip(tray, "3 new");
  await tray.setVisible(false);
  await tray.setTempDirPath("/run/user/1000/com.taverix.desktop");
  const stop: UnlistenFn = await t.onEvent((e: TrayEvent) => use(e.id, e.button, e.position.y));
  const closed: null = await bridge.resources.close(plain);
  await tray.close();
  use(again, gone, stop, closed, tray.id);

  // @ts-expect-error: the id is text
  await t.new({ id: 7 });
  // @ts-expect-error: visible is a boolean
  await tray.setVisible("yes");
  // @ts-expect-error: no pointer enter events
  await t.onEvent((e) => { const k: "enter" = e.kind; use(k); });
  // @ts-expect-error: getById may find nothing
  const sure: TrayIcon = await t.getById("status");
  // @ts-expect-error: close takes a rid
  await bridge.resources.close("status");
  // @ts-expect-error: a tray icon's menu is a menu or submenu, not an item
  await tray.setMenu(await bridge.menu.new({ kind: "item", text: "Quit" }));
  // @ts-expect-error: a tray icon's picture is an image, not a menu
  await t.new({ icon: menu });
  // @ts-expect-error: a tray icon is not an image
  await t.setIcon(tray, plain);
  // @ts-expect-error: a menu is not a tray icon
  await t.setTitle(menu, "x");
  use(sure);
}

use(core, app, events, windows, webviews, paths, notifications, images, menus, trays);
