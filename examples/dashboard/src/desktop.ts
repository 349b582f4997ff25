// What the page asks of the app besides its menus: the window's state and
// events, the desktop's theme, a page event sent and heard back, a
// notification and images. Each function takes the bridge, so that a test
// hands it the test double's (test/desktop.test.ts).

import type { Image, Size, TaverixBridge, Theme, WindowEventPayloads } from "@taverix/desktop-sdk";

// The page's own event, declared so that its name and payload are checked
// wherever it is emitted or listened to.
declare module "@taverix/desktop-sdk" {
  interface PageEventPayloads {
    "demo/ping": { at: number };
  }
}

// ---------------------------------------------------------------- window

export interface WindowState {
  innerSize: Size;
  scaleFactor: number;
  focused: boolean;
}

/** The window's starting values (the app sends no window event at load). */
export async function readWindow(t: TaverixBridge): Promise<WindowState> {
  const [innerSize, scaleFactor, focused] = await Promise.all([
    t.window.innerSize(),
    t.window.scaleFactor(),
    t.window.isFocused(),
  ]);
  return { innerSize, scaleFactor, focused };
}

/** The window's events the page listens to. */
export type WatchedEvent = "window:resized" | "window:moved" | "window:focus" | "window:blur";

export interface WindowEventRecord {
  event: WatchedEvent;
  /** When it came, in ms after the page began to listen. */
  ms: number;
  payload: WindowEventPayloads[WatchedEvent];
}

/** How many window events the page's log tells of; the rest are only recorded. */
export const TOLD = 200;

/**
 * Listens to the window's events: each is recorded (the report tells which
 * came while the page loaded: none should) and, while fewer than TOLD have
 * come, handed to `heard`; `resized` gets each new size as well.
 */
export class WindowWatch {
  readonly seen: WindowEventRecord[] = [];
  #since = 0;
  readonly #now: () => number;

  constructor(now: () => number = () => performance.now()) {
    this.#now = now;
  }

  /** ms since `listen` was called. */
  get elapsed(): number {
    return this.#now() - this.#since;
  }

  async listen(
    t: TaverixBridge,
    heard: (event: WatchedEvent, payload: unknown) => void,
    resized: (size: Size) => void
  ): Promise<void> {
    this.#since = this.#now();
    const record = (event: WatchedEvent, payload: WindowEventPayloads[WatchedEvent]): void => {
      this.seen.push({ event, ms: Math.round(this.elapsed), payload });
      if (this.seen.length <= TOLD) heard(event, payload);
    };
    await t.event.listen("window:resized", (e) => {
      resized(e.payload);
      record("window:resized", e.payload);
    });
    await t.event.listen("window:moved", (e) => record("window:moved", e.payload));
    await t.event.listen("window:focus", (e) => record("window:focus", e.payload));
    await t.event.listen("window:blur", (e) => record("window:blur", e.payload));
  }
}

/**
 * The desktop's theme now, handed to `show`, and again each time it
 * changes (`changed` hears those).
 */
export async function watchTheme(
  t: TaverixBridge,
  show: (theme: Theme) => void,
  changed: (theme: Theme) => void
): Promise<Theme> {
  const theme = await t.window.theme();
  show(theme);
  await t.event.listen("window:theme-changed", (e) => {
    show(e.payload);
    changed(e.payload);
  });
  return theme;
}

// ----------------------------------------------------------- page events

/** Emits the page's own event, to every listener of it (this page's too). */
export function ping(t: TaverixBridge, at: number = Date.now()): Promise<null> {
  return t.event.emit("demo/ping", { at });
}

/**
 * Listens to demo/ping (for good: `heard` gets every later one too), emits
 * one and waits for it to come back; resolves with the ms it took, rejects
 * when it did not come within `withinMs`.
 */
export async function pingAndHear(
  t: TaverixBridge,
  heard: (payload: { at: number }) => void,
  withinMs = 5000
): Promise<number> {
  let cameBack: () => void = () => {};
  const back = new Promise<void>((resolve) => {
    cameBack = resolve;
  });
  await t.event.listen("demo/ping", (e) => {
    heard(e.payload);
    cameBack();
  });
  const sent = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(`demo/ping not heard within ${withinMs / 1000} s`), withinMs);
  });
  try {
    await ping(t, sent);
    await Promise.race([back, late]);
  } finally {
    clearTimeout(timer);
  }
  return Date.now() - sent;
}

// --------------------------------------------------------- notifications

export const NOTIFICATION_TITLE = "Taverix demo";

export function notify(t: TaverixBridge, body: string): void {
  t.notification.sendNotification({ title: NOTIFICATION_TITLE, body });
}

/** Asks for the permission to notify, then sends one (the app tells what it does without). */
export async function notifyAtStart(t: TaverixBridge): Promise<string> {
  const permission = await t.notification.requestPermission();
  notify(t, "The demo dashboard is running");
  return `sent (permission ${permission})`;
}

// ---------------------------------------------------------------- images

export interface ImageCheck {
  /** The image made of the pixels: the tray icon's. */
  icon: Image;
  /** Whether the app gave back the same pixels. */
  pixelsBack: boolean;
  /** The size the app read from the PNG. */
  pngSize: Size;
}

/**
 * An image from RGBA pixels, whose pixels are read back, and one decoded
 * from the bytes of a PNG file, whose size is read and which is then closed.
 */
export async function checkImages(
  t: TaverixBridge,
  pixels: Uint8ClampedArray | Uint8Array,
  width: number,
  height: number,
  png: ArrayBuffer
): Promise<ImageCheck> {
  const icon = await t.image.new(pixels, width, height);
  const back = await icon.rgba();
  const pixelsBack = back.length === pixels.length && back.every((byte, i) => byte === pixels[i]);
  const decoded = await t.image.fromBytes(png);
  const pngSize = await decoded.size();
  await decoded.close();
  return { icon, pixelsBack, pngSize };
}
