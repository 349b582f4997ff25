// Type declarations for the bridge global of Taverix desktop, __TAVERIX__:
// the package @taverix/desktop-sdk (its version follows the app's; its
// CHANGELOG.md says what changed). Install it as a development dependency
// and name it in tsconfig.json's "types" (it needs the DOM library, as any
// page does):
//
//   "compilerOptions": { "types": ["@taverix/desktop-sdk"], "lib": ["ES2022", "DOM"] }
//
// or start one source file with `/// <reference types="@taverix/desktop-sdk" />`.
// Import the types below with `import type { Menu } from "@taverix/desktop-sdk";`.
// What each call does, and the texts of its errors, are in the app's
// docs/commands.md; a test double of the bridge is in
// "@taverix/desktop-sdk/testing".
//
// The bridge exists only in pages the app shows. It is declared twice:
// - `__TAVERIX__`, the bare global name, typed as present, for code that
//   runs only in the app (in an ordinary browser the name is not defined at
//   all, and using it throws a ReferenceError);
// - `window.__TAVERIX__`, optional, for code that also runs in a browser:
//   `const taverix = window.__TAVERIX__; if (taverix) { ... }`.
//
// Every call returns a promise. A refused call rejects with a string (the
// error text), never with an Error object: `catch (reason: unknown)` and test
// `typeof reason === "string"`.
//
// Geometry is in physical pixels, whole numbers. A `label` names a window
// (web view); leaving it out means the one the page runs in.
//
// Images, menus, menu entries and tray icons are resources with an id, `rid`,
// that belong to the document that made them. The wrappers hand them out as
// the objects below (Image, Menu, MenuItem, Submenu, TrayIcon) and take such
// an object, any `{rid}` or the rid itself wherever a rid goes. A rid is a
// number branded with its kind (ImageRid, MenuRid, ...): a bare number, or
// the rid of another kind, does not fit. A rid read through `core.invoke`
// is the page's to brand: `made.rid as ImageRid`.
//
// Supported TypeScript: 4.8 and later, with or without --strict,
// noUncheckedIndexedAccess and exactOptionalPropertyTypes.

/** `{width, height}` in physical pixels. */
export interface Size {
  width: number;
  height: number;
}

/** `{x, y}` in physical pixels. */
export interface Position {
  x: number;
  y: number;
}

/** A rectangle of the screen. */
export interface MonitorArea {
  position: Position;
  size: Size;
}

export interface Monitor {
  /** The monitor's model, as the display reports it; null when unknown. */
  name: string | null;
  position: Position;
  size: Size;
  /** The part not taken by panels and docks. */
  workArea: MonitorArea;
  scaleFactor: number;
}

/** The desktop's colour-scheme preference. */
export type Theme = "light" | "dark";

/** What a listener's handler gets. */
export interface TaverixEvent<T> {
  /** The event's name. */
  event: string;
  /** The id of the listener that gets it. */
  id: number;
  /**
   * The payload the event was emitted with, as JSON carried it. The shell's
   * own events carry what ShellEventPayloads says (`null` for those that
   * carry nothing). A page's own event carries what its emitter gave, and
   * `null` when it gave none (or gave undefined): declare `| null` in its
   * payload type where it may be emitted bare.
   */
  payload: T;
}

export type EventCallback<T> = (event: TaverixEvent<T>) => void;

/** Stops a listener; resolves with null. Calling it again does nothing. */
export type UnlistenFn = () => Promise<null>;

export interface ListenOptions {
  /** Hear what is emitted to this label (default: the page's own web view). */
  target?: string | undefined;
}

/** The events the shell itself emits to a window's listeners, and their payloads. */
export interface WindowEventPayloads {
  "window:resized": Size;
  /** X11 only: a Wayland compositor tells a window nothing of its place, and this never comes there. */
  "window:moved": Position;
  "window:focus": null;
  "window:blur": null;
  "window:scale-factor-changed": { scaleFactor: number };
  "window:theme-changed": Theme;
}

export type WindowEventName = keyof WindowEventPayloads;

/** A click on one of the page's tray icons, as the tray host reported it. */
export interface TrayEvent {
  /** The icon's id. */
  id: string;
  /**
   * Every click sends "click". A second left click within the desktop's
   * double-click time and distance sends "click" and then "double-click", so
   * a double-click gives two "click" events and one "double-click".
   */
  kind: "click" | "double-click";
  button: "Left" | "Middle" | "Right";
  /**
   * Where the host says the click was: the screen coordinates the host sent,
   * handed on unchanged (not scaled: not CSS pixels, not relative to any
   * window).
   */
  position: Position;
}

/** Every event the shell emits, and their payloads. */
export interface ShellEventPayloads extends WindowEventPayloads {
  /** The id of the menu item the user chose. */
  menu: string;
  tray: TrayEvent;
}

export type ShellEventName = keyof ShellEventPayloads;

/**
 * The page's own events and their payloads: empty here, for a page to fill
 * in by declaration merging, so that its names and payloads are checked:
 *
 *   declare module "@taverix/desktop-sdk" {
 *     interface PageEventPayloads {
 *       "orders/changed": { count: number };
 *       "orders/cleared": null;
 *     }
 *   }
 */
// eslint-disable-next-line @typescript-eslint/no-empty-interface
export interface PageEventPayloads {}

export type PageEventName = keyof PageEventPayloads & string;

/** Every event name the declarations know: the shell's and the page's declared ones. */
export type EventName = ShellEventName | PageEventName;

/** The payload of a known event. */
export type EventPayload<K extends EventName> = K extends ShellEventName
  ? ShellEventPayloads[K]
  : K extends PageEventName
  ? PageEventPayloads[K]
  : never;

/**
 * A name the declarations do not know, as the page's own undeclared events
 * have: any text but the shell's names, and none under the shell's prefix
 * `window:` (so "window:focuss" is an error, not a silent listener).
 */
export type UndeclaredEventName<N extends string> = N extends EventName
  ? never
  : N extends `window:${string}`
  ? never
  : N;

/** The well-known folders `path.resolveDirectory` knows. */
export type DirectoryName =
  | "home"
  | "desktop"
  | "document"
  | "download"
  | "picture"
  | "video"
  | "audio"
  | "public"
  | "template"
  | "cache"
  | "config"
  | "data"
  | "localData"
  | "runtime"
  | "temp"
  | "appCache"
  | "appConfig"
  | "appData"
  | "appLocalData"
  | "appLog";

export interface WebviewInfo {
  label: string;
  windowLabel: string;
}

/** A command's arguments: one object, keys in camelCase. */
export type InvokeArgs = Record<string, unknown>;

export interface CoreApi {
  /**
   * Calls `command` (`"plugin:<module>|<name>"`) with `args` (default `{}`).
   * Resolves with the command's result; rejects with the error text.
   */
  invoke<T = unknown>(command: string, args?: InvokeArgs): Promise<T>;
}

export interface AppApi {
  getName(): Promise<string>;
  getVersion(): Promise<string>;
  getIdentifier(): Promise<string>;
  getShellVersion(): Promise<string>;
  /** Always null: the app is not installed from a package format of its own. */
  getBundleType(): Promise<null>;
  supportsMultipleWindows(): Promise<boolean>;
}

export interface EventApi {
  /** A listener of one of the shell's events, or of a page event the page declared; its payload is typed. */
  listen<K extends EventName>(
    event: K,
    handler: EventCallback<EventPayload<K>>,
    options?: ListenOptions
  ): Promise<UnlistenFn>;
  /**
   * A listener of a page event not declared in PageEventPayloads; T is the
   * payload the page expects (null when the emitter gave none).
   */
  listen<T = unknown, N extends string = string>(
    event: N & UndeclaredEventName<N>,
    handler: EventCallback<T>,
    options?: ListenOptions
  ): Promise<UnlistenFn>;
  /**
   * To every listener of `event`, in every web view. A declared event's
   * payload is checked; left out, the listeners get null.
   */
  emit<K extends PageEventName>(event: K, payload?: PageEventPayloads[K]): Promise<null>;
  emit<N extends string>(event: N & UndeclaredEventName<N>, payload?: unknown): Promise<null>;
  /** To the listeners of `event` whose target is `target`. */
  emitTo<K extends PageEventName>(target: string, event: K, payload?: PageEventPayloads[K]): Promise<null>;
  emitTo<N extends string>(target: string, event: N & UndeclaredEventName<N>, payload?: unknown): Promise<null>;
}

export interface WindowApi {
  title(label?: string): Promise<string>;
  innerSize(label?: string): Promise<Size>;
  outerSize(label?: string): Promise<Size>;
  /** Refused on Wayland: "inner_position is not available on Wayland" (no client learns its place there). */
  innerPosition(label?: string): Promise<Position>;
  /** Refused on Wayland: "outer_position is not available on Wayland". */
  outerPosition(label?: string): Promise<Position>;
  scaleFactor(label?: string): Promise<number>;
  isMaximized(label?: string): Promise<boolean>;
  isMinimized(label?: string): Promise<boolean>;
  isFullscreen(label?: string): Promise<boolean>;
  isFocused(label?: string): Promise<boolean>;
  isVisible(label?: string): Promise<boolean>;
  isDecorated(label?: string): Promise<boolean>;
  isResizable(label?: string): Promise<boolean>;
  isEnabled(label?: string): Promise<boolean>;
  isAlwaysOnTop(label?: string): Promise<boolean>;
  isClosable(label?: string): Promise<boolean>;
  isMinimizable(label?: string): Promise<boolean>;
  isMaximizable(label?: string): Promise<boolean>;
  theme(label?: string): Promise<Theme>;
  /** The labels of all windows. */
  getAllWindows(): Promise<string[]>;
  availableMonitors(label?: string): Promise<Monitor[]>;
  currentMonitor(label?: string): Promise<Monitor | null>;
  primaryMonitor(label?: string): Promise<Monitor | null>;
  /** The monitor that holds the screen point (x, y), physical pixels. */
  monitorFromPoint(x: number, y: number, label?: string): Promise<Monitor | null>;
  /** Refused on Wayland: "cursor_position is not available on Wayland". */
  cursorPosition(label?: string): Promise<Position>;
  /** Maximises or restores the window, when it is resizable. */
  internalToggleMaximize(label?: string): Promise<null>;
  /** Always refused on this platform. */
  activityName(): Promise<never>;
  /** Always refused on this platform. */
  sceneIdentifier(): Promise<never>;
}

export interface WebviewApi {
  getAllWebviews(): Promise<WebviewInfo[]>;
  /** Where the web view sits inside its window. */
  webviewPosition(label?: string): Promise<Position>;
  webviewSize(label?: string): Promise<Size>;
  /** Does nothing: the app has no developer tools. The label is not even read. */
  internalToggleDevtools(label?: string): Promise<null>;
}

/** Path text by the POSIX rules; the file system is never touched. */
export interface PathApi {
  basename(path: string, ext?: string): Promise<string>;
  dirname(path: string): Promise<string>;
  extname(path: string): Promise<string>;
  isAbsolute(path: string): Promise<boolean>;
  join(...paths: string[]): Promise<string>;
  normalize(path: string): Promise<string>;
  resolve(...paths: string[]): Promise<string>;
  /** The absolute path of a well-known folder, or of `path` inside it. */
  resolveDirectory(directory: DirectoryName, path?: string): Promise<string>;
}

export type NotificationPermissionAnswer = "granted" | "denied" | "default";

export interface SendNotificationOptions {
  title?: string | undefined;
  body?: string | undefined;
}

/**
 * What the app's `window.Notification` makes (and `sendNotification`
 * returns): it sends its title and body, and nothing else. No event ever
 * reaches it: the page is never told of a click, a show, a close or an
 * error; options such as `tag` are not read.
 */
export interface TaverixNotification {
  readonly title: string;
  readonly body: string;
  /** Never called. */
  onclick: ((event: Event) => unknown) | null;
  /** Never called. */
  onclose: ((event: Event) => unknown) | null;
  /** Never called. */
  onerror: ((event: Event) => unknown) | null;
  /** Never called. */
  onshow: ((event: Event) => unknown) | null;
  /** Does nothing: no event comes. */
  addEventListener(type: string, listener: unknown): void;
  /** Does nothing. */
  removeEventListener(type: string, listener: unknown): void;
  /** Does nothing; always false. */
  dispatchEvent(event: Event): false;
  /** Does nothing: the notification stays until the server or the user closes it. */
  close(): void;
}

export interface NotificationApi {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<NotificationPermissionAnswer>;
  /** Shows a desktop notification; a string is its title. */
  sendNotification(options: string | SendNotificationOptions): TaverixNotification;
}

// ------------------------------------------------------------- resources

declare const ridKind: unique symbol;

/** The kinds of resource a page makes. */
export type ResourceKind = "image" | "menu" | "submenu" | "item" | "tray";

/**
 * A resource id of one kind: the number the app handed out, branded so that
 * it goes only where a rid of that kind goes.
 */
export type Rid<Kind extends ResourceKind> = number & { readonly [ridKind]: Kind };
export type ImageRid = Rid<"image">;
/** A whole menu's. */
export type MenuRid = Rid<"menu">;
export type SubmenuRid = Rid<"submenu">;
/** An item's, check item's or separator's. */
export type MenuItemRid = Rid<"item">;
export type TrayRid = Rid<"tray">;
export type AnyRid = ImageRid | MenuRid | SubmenuRid | MenuItemRid | TrayRid;

/** A resource id, or an object that holds one (an Image, Menu, TrayIcon...). */
export type ResourceRef = AnyRid | { readonly rid: AnyRid };

/** An image: where an `icon` goes. */
export type ImageRef = ImageRid | { readonly rid: ImageRid };

/** A whole menu (not a submenu): for the menubar. */
export type WholeMenuRef = MenuRid | { readonly rid: MenuRid };

/** A menu or a submenu: what holds items (and a tray icon's menu). */
export type MenuRef = MenuRid | SubmenuRid | { readonly rid: MenuRid | SubmenuRid };

/** Any menu entry: a menu, submenu, item, check item or separator. */
export type MenuEntryRef =
  | MenuRid
  | SubmenuRid
  | MenuItemRid
  | { readonly rid: MenuRid | SubmenuRid | MenuItemRid };

/** A tray icon. */
export type TrayRef = TrayRid | { readonly rid: TrayRid };

/**
 * Bytes to send: a Uint8Array or any other typed array (an ImageData's
 * `data` included), a DataView, an ArrayBuffer, or base64 text.
 */
export type BytesInput = ArrayBuffer | ArrayBufferView | string;

export interface ResourcesApi {
  /** Closes an image, menu, menu entry or tray icon of the page's document. */
  close(rid: ResourceRef): Promise<null>;
}

/** An image the page made. */
export interface Image {
  readonly rid: ImageRid;
  /** Its pixels: RGBA rows, straight alpha, width × height × 4 bytes. */
  rgba(): Promise<Uint8Array>;
  size(): Promise<Size>;
  close(): Promise<null>;
}

export interface ImageApi {
  /** An image from `width` × `height` × 4 bytes of RGBA. */
  "new"(rgba: BytesInput, width: number, height: number): Promise<Image>;
  /** An image from the bytes of a PNG, JPEG, GIF, ICO or BMP file. */
  fromBytes(bytes: BytesInput): Promise<Image>;
  /** An image from a file in the app's own folders (an absolute path). */
  fromPath(path: string): Promise<Image>;
  rgba(rid: ImageRef): Promise<Uint8Array>;
  size(rid: ImageRef): Promise<Size>;
}

// ------------------------------------------------------------------ menu

export type MenuItemKind = "item" | "check" | "submenu" | "separator";

/** What a menu entry is made from (a description). */
export interface MenuItemOptions {
  kind?: MenuItemKind | undefined;
  /** The page's text, handed back in the `menu` event; generated when absent. */
  id?: string | undefined;
  text?: string | undefined;
  enabled?: boolean | undefined;
  checked?: boolean | undefined;
  /** A key with modifiers, e.g. "Ctrl+Shift+N". */
  accelerator?: string | undefined;
  /** An image (its picture as it is now). */
  icon?: ImageRef | undefined;
  /** Submenus only; always a list inside a description. */
  items?: MenuItemSpec[] | undefined;
}

/**
 * An entry to put into a menu: a new one's description, or `{rid}` of an
 * entry the page holds (never a whole menu: use a submenu; never a bare
 * rid).
 */
export type MenuItemSpec = MenuItemOptions | { readonly rid: MenuItemRid | SubmenuRid };

/** A whole menu's description. */
export interface MenuOptions {
  kind?: "menu" | undefined;
  id?: string | undefined;
  /** Always a list inside a description. */
  items?: MenuItemSpec[] | undefined;
}

/** A point in the page's viewport, CSS pixels (as a mouse event's clientX/clientY). */
export interface ViewportPoint {
  x: number;
  y: number;
}

/** The methods of what holds items: a menu or a submenu. */
export interface MenuContainer {
  append(items: MenuItemSpec | MenuItemSpec[]): Promise<null>;
  prepend(items: MenuItemSpec | MenuItemSpec[]): Promise<null>;
  insert(items: MenuItemSpec | MenuItemSpec[], position: number): Promise<null>;
  remove(item: MenuEntryRef): Promise<null>;
  /** The entry taken from that place, or null when there is none. */
  removeAt(position: number): Promise<MenuItem | null>;
  items(): Promise<MenuEntry[]>;
  /** The first entry with that id, submenus searched too. */
  get(id: string): Promise<MenuEntry | null>;
  /**
   * Shows it as a context menu at `at` (default: the pointer). Resolves once
   * it shows; a choice comes as the `menu` event, and a popup dismissed
   * without one sends nothing. Refused where the display cannot show it (a
   * Wayland compositor without an input seat).
   */
  popup(at?: ViewportPoint, label?: string): Promise<null>;
  close(): Promise<null>;
}

/** The methods of an entry in a menu. */
export interface MenuEntryMethods {
  text(): Promise<string>;
  setText(text: string): Promise<null>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<null>;
  isChecked(): Promise<boolean>;
  setChecked(checked: boolean): Promise<null>;
  /** null takes it away. */
  setAccelerator(accelerator: string | null): Promise<null>;
  /** null takes it away. */
  setIcon(icon: ImageRef | null): Promise<null>;
  close(): Promise<null>;
}

/** A whole menu: for the menubar, a popup or a tray icon. */
export interface Menu extends MenuContainer {
  readonly rid: MenuRid;
  readonly id: string;
  readonly kind: "menu";
  /** Resolves with the page menu it replaced, or null. */
  setAsAppMenu(): Promise<Menu | null>;
  setAsWindowMenu(label?: string): Promise<Menu | null>;
}

/** An item, check item or separator; `kind` is null when the app did not tell it (removeAt). */
export interface MenuItem extends MenuEntryMethods {
  readonly rid: MenuItemRid;
  readonly id: string;
  readonly kind: "item" | "check" | "separator" | null;
}

/** A submenu: an entry that holds items. */
export interface Submenu extends MenuEntryMethods, MenuContainer {
  readonly rid: SubmenuRid;
  readonly id: string;
  readonly kind: "submenu";
  /** Another platform's menu-bar roles: no effect here. */
  setAsHelpMenuForNsapp(): Promise<null>;
  setAsWindowsMenuForNsapp(): Promise<null>;
}

export type MenuEntry = MenuItem | Submenu;

export interface MenuApi {
  /** A whole menu (no kind, or "menu"). */
  "new"(options?: MenuOptions): Promise<Menu>;
  /** A lone submenu. */
  "new"(options?: MenuItemOptions & { kind: "submenu" }): Promise<Submenu>;
  /** A lone item, check item or separator. */
  "new"(options?: MenuItemOptions & { kind: "item" | "check" | "separator" }): Promise<MenuItem>;
  /** A menu equal to the default application menu. */
  createDefault(): Promise<Menu>;
  append(rid: MenuRef, items: MenuItemSpec | MenuItemSpec[]): Promise<null>;
  prepend(rid: MenuRef, items: MenuItemSpec | MenuItemSpec[]): Promise<null>;
  insert(rid: MenuRef, items: MenuItemSpec | MenuItemSpec[], position: number): Promise<null>;
  remove(rid: MenuRef, item: MenuEntryRef): Promise<null>;
  removeAt(rid: MenuRef, position: number): Promise<MenuItem | null>;
  items(rid: MenuRef): Promise<MenuEntry[]>;
  get(rid: MenuRef, id: string): Promise<MenuEntry | null>;
  text(rid: MenuEntryRef): Promise<string>;
  setText(rid: MenuEntryRef, text: string): Promise<null>;
  isEnabled(rid: MenuEntryRef): Promise<boolean>;
  setEnabled(rid: MenuEntryRef, enabled: boolean): Promise<null>;
  isChecked(rid: MenuEntryRef): Promise<boolean>;
  setChecked(rid: MenuEntryRef, checked: boolean): Promise<null>;
  setAccelerator(rid: MenuEntryRef, accelerator: string | null): Promise<null>;
  setIcon(rid: MenuEntryRef, icon: ImageRef | null): Promise<null>;
  popup(rid: MenuRef, at?: ViewportPoint, label?: string): Promise<null>;
  setAsAppMenu(rid: WholeMenuRef): Promise<Menu | null>;
  setAsWindowMenu(rid: WholeMenuRef, label?: string): Promise<Menu | null>;
  setAsHelpMenuForNsapp(rid: MenuEntryRef): Promise<null>;
  setAsWindowsMenuForNsapp(rid: MenuEntryRef): Promise<null>;
  /** Calls handler with the id of each item the user chooses. */
  onAction(handler: (id: string) => void): Promise<UnlistenFn>;
}

// ------------------------------------------------------------------ tray

export interface TrayOptions {
  /** Not empty; unique among the document's icons. Generated when absent. */
  id?: string | undefined;
  icon?: ImageRef | undefined;
  /** A menu or a submenu. */
  menu?: MenuRef | undefined;
  tooltip?: string | undefined;
  /** Default: the product name. */
  title?: string | undefined;
  /** Default true: with a menu, the host is asked to show it on a left click. */
  showMenuOnLeftClick?: boolean | undefined;
}

/** An icon in the desktop's panel. */
export interface TrayIcon {
  readonly rid: TrayRid;
  readonly id: string;
  setIcon(icon: ImageRef | null): Promise<null>;
  /** `asTemplate` has no effect here. */
  setIconWithAsTemplate(icon: ImageRef | null, asTemplate: boolean): Promise<null>;
  /** No effect here. */
  setIconAsTemplate(asTemplate: boolean): Promise<null>;
  setMenu(menu: MenuRef | null): Promise<null>;
  setShowMenuOnLeftClick(enabled: boolean): Promise<null>;
  /** null: the product name. */
  setTitle(title: string | null): Promise<null>;
  /** null: none. */
  setTooltip(tooltip: string | null): Promise<null>;
  setVisible(visible: boolean): Promise<null>;
  /** Inside the app's cache or runtime folder; null: the default. */
  setTempDirPath(path: string | null): Promise<null>;
  close(): Promise<null>;
}

export interface TrayApi {
  "new"(options?: TrayOptions): Promise<TrayIcon>;
  getById(id: string): Promise<TrayIcon | null>;
  /** True when the document had an icon with that id, now closed. */
  removeById(id: string): Promise<boolean>;
  setIcon(rid: TrayRef, icon: ImageRef | null): Promise<null>;
  setIconWithAsTemplate(rid: TrayRef, icon: ImageRef | null, asTemplate: boolean): Promise<null>;
  setIconAsTemplate(rid: TrayRef, asTemplate: boolean): Promise<null>;
  setMenu(rid: TrayRef, menu: MenuRef | null): Promise<null>;
  setShowMenuOnLeftClick(rid: TrayRef, enabled: boolean): Promise<null>;
  setTitle(rid: TrayRef, title: string | null): Promise<null>;
  setTooltip(rid: TrayRef, tooltip: string | null): Promise<null>;
  setVisible(rid: TrayRef, visible: boolean): Promise<null>;
  setTempDirPath(rid: TrayRef, path: string | null): Promise<null>;
  /** Calls handler with each click on one of the page's icons. */
  onEvent(handler: (event: TrayEvent) => void): Promise<UnlistenFn>;
}

export interface TaverixBridge {
  readonly core: CoreApi;
  readonly app: AppApi;
  readonly event: EventApi;
  readonly window: WindowApi;
  readonly webview: WebviewApi;
  readonly path: PathApi;
  readonly notification: NotificationApi;
  readonly image: ImageApi;
  readonly menu: MenuApi;
  readonly tray: TrayApi;
  readonly resources: ResourcesApi;
}

declare global {
  interface Window {
    /** The app's bridge; undefined outside the app. */
    readonly __TAVERIX__?: TaverixBridge;
  }
  /**
   * The app's bridge by its bare name, for code that runs only in the app
   * (outside it the name is not defined: a ReferenceError).
   */
  const __TAVERIX__: TaverixBridge;

  /**
   * The Badging API, which the app provides in every page (TypeScript's DOM
   * library may lack it). Only the main frame of the service's pages may set
   * the badge; elsewhere both reject with a NotAllowedError.
   */
  interface Navigator {
    /** Shows `contents` on the app's icon (0 clears); without it, a flag. */
    setAppBadge(contents?: number): Promise<void>;
    /** Clears the app's badge. */
    clearAppBadge(): Promise<void>;
  }
}
