// Type declarations for the bridge global of Taverix desktop,
// window.__TAVERIX__. Copy this file into a page project (it needs the DOM
// library, as any page does); it adds `__TAVERIX__` to `Window` and exports
// the types below. What each call does, and the texts of its errors, are in
// docs/commands.md.
//
// The bridge exists only in pages the app shows; in an ordinary browser
// `window.__TAVERIX__` is undefined, hence the optional property.
//
// Every call returns a promise. A refused call rejects with a string (the
// error text), never with an Error object: `catch (reason: unknown)` and test
// `typeof reason === "string"`.
//
// Geometry is in physical pixels, whole numbers. A `label` names a window
// (web view); leaving it out means the one the page runs in.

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
  /** The payload the event was emitted with; null when it had none. */
  payload: T;
}

export type EventCallback<T> = (event: TaverixEvent<T>) => void;

/** Stops a listener; resolves with null. Calling it again does nothing. */
export type UnlistenFn = () => Promise<null>;

export interface ListenOptions {
  /** Hear what is emitted to this label (default: the page's own web view). */
  target?: string;
}

/** The events the shell itself emits to a window's listeners, and their payloads. */
export interface WindowEventPayloads {
  "window:resized": Size;
  "window:moved": Position;
  "window:focus": null;
  "window:blur": null;
  "window:scale-factor-changed": { scaleFactor: number };
  "window:theme-changed": Theme;
}

export type WindowEventName = keyof WindowEventPayloads;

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
  /** A listener of one of the shell's window events; its payload is typed. */
  listen<K extends WindowEventName>(
    event: K,
    handler: EventCallback<WindowEventPayloads[K]>,
    options?: ListenOptions
  ): Promise<UnlistenFn>;
  /** A listener of `event`; T is the payload the page expects. */
  listen<T = unknown>(
    event: string,
    handler: EventCallback<T>,
    options?: ListenOptions
  ): Promise<UnlistenFn>;
  /** To every listener of `event`, in every web view. */
  emit(event: string, payload?: unknown): Promise<null>;
  /** To the listeners of `event` whose target is `target`. */
  emitTo(target: string, event: string, payload?: unknown): Promise<null>;
}

export interface WindowApi {
  title(label?: string): Promise<string>;
  innerSize(label?: string): Promise<Size>;
  outerSize(label?: string): Promise<Size>;
  innerPosition(label?: string): Promise<Position>;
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
  /** Does nothing: the app has no developer tools. */
  internalToggleDevtools(): Promise<null>;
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
  title?: string;
  body?: string;
}

export interface NotificationApi {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<NotificationPermissionAnswer>;
  /** Shows a desktop notification; a string is its title. */
  sendNotification(options: string | SendNotificationOptions): Notification;
}

/**
 * Modules whose commands the app does not answer yet: empty objects in the
 * page library.
 */
export type UnansweredApi = { readonly [name: string]: never };

export interface TaverixBridge {
  readonly core: CoreApi;
  readonly app: AppApi;
  readonly event: EventApi;
  readonly window: WindowApi;
  readonly webview: WebviewApi;
  readonly path: PathApi;
  readonly notification: NotificationApi;
  readonly menu: UnansweredApi;
  readonly tray: UnansweredApi;
  readonly image: UnansweredApi;
}

declare global {
  interface Window {
    /** The app's bridge; undefined outside the app. */
    readonly __TAVERIX__?: TaverixBridge;
  }
}
