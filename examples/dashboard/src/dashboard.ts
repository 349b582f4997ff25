// The demo dashboard: one page that uses what docs/commands.md documents --
// window events, an app menu and a context menu, a tray icon with a menu,
// images, page events, notifications, a download (when the user asks for
// one) and the unread badge on the app's icon -- and shows what it did.
// When it has set everything up it POSTs a report of each step to
// /__report/demo (tools/demo prints it), and later what the user did (menu
// choices, button clicks, window events) and what came of it to
// /__report/demo-event.
//
// This file is the page's wiring to its document; what it asks of the app is
// in desktop.ts and menus.ts, which test/ checks against the package's test
// double.

import type { Image, MenuEntry, Size, Theme } from "@taverix/desktop-sdk";
import { UnreadBadge } from "./badge.js";
import { checkImages, notify, notifyAtStart, ping, pingAndHear, readWindow, watchTheme, WindowWatch } from "./desktop.js";
import { describeTrayClick, makeContextMenu, makeTray, onMenuChoice, setUpAppMenu, type Actions } from "./menus.js";
import { Steps, type LogKind } from "./steps.js";

/** The element with that id, of that kind (the page is broken without it). */
function element<T extends HTMLElement>(id: string, kind: { new (): T; readonly name: string }): T {
  const found = document.getElementById(id);
  if (!(found instanceof kind)) throw new Error(`the page has no ${kind.name} #${id}`);
  return found;
}

function firstCard(): HTMLElement {
  const card = document.querySelector<HTMLElement>(".card");
  if (!card) throw new Error("the page has no card");
  return card;
}

const log = element("log", HTMLOListElement);

function say(text: string, kind: LogKind = "ok"): void {
  const item = document.createElement("li");
  item.className = kind;
  item.textContent = text;
  log.append(item);
  item.scrollIntoView({ block: "nearest" });
}

function report(name: string, value: unknown): Promise<void> {
  return fetch(`/__report/${name}`, { method: "POST", body: JSON.stringify(value) }).then(
    () => undefined,
    () => undefined
  );
}

const steps = new Steps(say);

// What the user does later: shown, and reported.
function happened(what: string, detail?: unknown): void {
  say(`${what}${detail === undefined ? "" : `: ${JSON.stringify(detail)}`}`, "event");
  void report("demo-event", { what, detail: detail === undefined ? null : detail });
}

function failed(id: string, reason: unknown): void {
  say(`${id} failed: ${String(reason)}`, "failed");
}

// The Taverix mark, drawn on a canvas: the picture for the image and the tray.
function drawMark(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const g = canvas.getContext("2d");
  if (!g) throw new Error("no 2D context for the canvas");
  const s = canvas.width / 32;
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = "#d51e22";
  g.beginPath();
  g.arc(16 * s, 16 * s, 15 * s, 0, 2 * Math.PI);
  g.fill();
  g.fillStyle = "#fff";
  g.fillRect(8 * s, 8 * s, 16 * s, 4 * s);
  g.fillRect(14 * s, 8 * s, 4 * s, 16 * s);
  return g;
}

function download(): void {
  const link = document.createElement("a");
  link.href = "dashboard/orders.csv";
  link.download = "orders.csv";
  document.body.append(link);
  link.click();
  link.remove();
}

// The unread count on the app's icon, shown on the page as well: not every
// desktop has a dock that draws it.
const badge = new UnreadBadge(navigator, sessionStorage);

// The count as the page shows it: "" when nothing shows.
function badgeShown(): string {
  const pill = element("badge", HTMLSpanElement);
  return pill.hidden || pill.getClientRects().length === 0 ? "" : pill.textContent ?? "";
}

function showBadge(): void {
  const pill = element("badge", HTMLSpanElement);
  pill.textContent = `${badge.unread} unread`;
  pill.hidden = badge.unread === 0;
  const count = document.createElement("b");
  count.textContent = badge.unread === 0 ? "none" : String(badge.unread);
  element("badge-state", HTMLParagraphElement).replaceChildren("Badge on the app's icon: ", count);
}

async function changeBadge(change: () => Promise<number>): Promise<void> {
  const count = await change();
  showBadge();
  happened("badge", { count, shown: badgeShown() });
}

// Compact cards: label and value on one line. The cards' context menu has it
// as a check item, the page as a button; each follows the other.
let compact = false;
let compactItem: MenuEntry | null = null;

function cardHeight(): number {
  return Math.round(firstCard().getBoundingClientRect().height);
}

function showCompact(on: boolean): void {
  compact = on;
  document.querySelector(".cards")?.classList.toggle("compact", on);
  element("compact", HTMLButtonElement).setAttribute("aria-pressed", String(on));
  happened("compact", { on, cardHeight: cardHeight() });
}

async function toggleCompact(): Promise<void> {
  showCompact(!compact);
  if (compactItem) await compactItem.setChecked(compact);
}

function showTheme(theme: Theme): void {
  element("theme", HTMLDivElement).textContent = theme;
  document.documentElement.classList.toggle("dark", theme === "dark");
}

function showSize(size: Size): void {
  element("size", HTMLDivElement).textContent = `${size.width} × ${size.height}`;
}

async function main(): Promise<void> {
  const t = window.__TAVERIX__;
  if (!t) {
    element("outside", HTMLParagraphElement).hidden = false;
    return;
  }
  const watch = new WindowWatch();
  showBadge();
  drawMark(element("mark", HTMLCanvasElement));

  // What the menus, the tray menu and the buttons do, by item id.
  const actions: Actions = {
    notify: () => notify(t, "You asked for a notification"),
    download,
    ping: () => ping(t),
    maximize: () => t.window.internalToggleMaximize(),
    // The context menu's check item has flipped by the time its choice comes.
    compact: async () => showCompact(compactItem ? await compactItem.isChecked() : !compact),
  };

  await steps.run("app", async () => {
    const [name, version] = await Promise.all([t.app.getName(), t.app.getVersion()]);
    element("version", HTMLSpanElement).textContent = `${name} ${version}`;
    return `${name} ${version}`;
  });

  // Window: the starting values are read, then changes are listened to (the
  // app sends no window event at load).
  await steps.run("window", async () => {
    const state = await readWindow(t);
    showSize(state.innerSize);
    await watch.listen(t, happened, showSize);
    return state;
  });

  await steps.run("theme", async () => {
    const css = matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
    element("theme-note", HTMLDivElement).textContent = `CSS prefers-color-scheme: ${css}`;
    const theme = await watchTheme(t, showTheme, (changed) => happened("window:theme-changed", changed));
    return { theme, prefersColorScheme: css };
  });

  // The app menu: the default one, with a Demo submenu of the page's own.
  await steps.run("app menu", async () => `${await setUpAppMenu(t)} menus in the menubar`);

  await onMenuChoice(t, actions, (id) => happened("menu", id), failed);

  // The context menu of the cards.
  await steps.run("context menu", async () => {
    const context = await makeContextMenu(t, compact);
    compactItem = context.compactItem;
    const cards = document.querySelectorAll<HTMLElement>(".card");
    for (const card of cards) {
      card.addEventListener("contextmenu", (event) => {
        event.preventDefault();
        context.menu.popup({ x: event.clientX, y: event.clientY }).catch((reason: unknown) => failed("popup", reason));
      });
    }
    return `${(await context.menu.items()).length} items, on ${cards.length} cards`;
  });

  // Images: from a canvas's pixels, and from a PNG file made of the same.
  let icon: Image | null = null;
  await steps.run("image", async () => {
    const canvas = element("picture", HTMLCanvasElement);
    const pixels = drawMark(canvas).getImageData(0, 0, canvas.width, canvas.height).data;
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!png) throw "the canvas made no PNG";
    const check = await checkImages(t, pixels, canvas.width, canvas.height, await png.arrayBuffer());
    icon = check.icon;
    element("image-note", HTMLDivElement).textContent =
      `rid ${check.icon.rid}; PNG decoded ${check.pngSize.width} × ${check.pngSize.height}`;
    if (!check.pixelsBack) throw "the pixels came back changed";
    return { rid: check.icon.rid, pixelsBack: check.pixelsBack, pngSize: check.pngSize };
  });

  await steps.run("tray icon", async () => {
    const tray = await makeTray(t, icon, (e) => {
      happened("tray", e);
      element("tray-note", HTMLDivElement).textContent = describeTrayClick(e);
    });
    element("tray", HTMLDivElement).textContent = tray.id;
    return { rid: tray.rid, id: tray.id };
  });

  // Page events: one emitted, and heard back.
  await steps.run("events", async () => {
    const ms = await pingAndHear(t, (payload) => happened("demo/ping", payload));
    return `demo/ping heard after ${ms} ms`;
  });

  await steps.run("notification", () => notifyAtStart(t));

  const buttons: [string, () => unknown][] = [
    ["notify", actions.notify],
    ["download", actions.download],
    ["ping", actions.ping],
    ["maximize", actions.maximize],
    ["badge-add", () => changeBadge(() => badge.add())],
    ["badge-clear", () => changeBadge(() => badge.clear())],
    ["compact", toggleCompact],
  ];
  for (const [id, run] of buttons) {
    element(id, HTMLButtonElement).addEventListener("click", () => {
      happened("button", id);
      Promise.resolve()
        .then(run)
        .catch((reason: unknown) => failed(id, reason));
    });
  }

  // Window events seen in the first 1.5 s after listening (none expected).
  const waited = 1500 - watch.elapsed;
  if (waited > 0) await new Promise((resolve) => setTimeout(resolve, waited));
  say(steps.ok ? "ready: every step worked" : "ready, with failures (above)", steps.ok ? "ok" : "failed");
  await report("demo", {
    ready: true,
    ok: steps.ok,
    steps: steps.results,
    windowEventsAtLoad: watch.seen.slice(),
    layout: layout(buttons.map(([id]) => id)),
  });
}

// Where things are, for whoever drives the page from outside (the
// end-to-end test clicks the buttons as a user would): the viewport's height
// (the window's content below the menubar), the buttons' centres in the
// viewport, a point inside the first card (near its top left corner, so in
// compact cards too) and the cards' height.
function layout(ids: string[]): unknown {
  const buttons: Record<string, { x: number; y: number }> = {};
  for (const id of ids) {
    const r = element(id, HTMLButtonElement).getBoundingClientRect();
    buttons[id] = { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
  }
  const card = firstCard().getBoundingClientRect();
  return { innerHeight, buttons, card: { x: Math.round(card.x + 16), y: Math.round(card.y + 12) }, cardHeight: cardHeight() };
}

main().catch((error: unknown) => {
  say(`the demo stopped: ${String(error)}`, "failed");
  void report("demo", { ready: false, ok: false, steps: steps.results, error: String(error) });
});
