// The demo dashboard: one page that uses what docs/commands.md documents --
// window events, an app menu and a context menu, a tray icon with a menu,
// images, page events, notifications, a download (when the user asks for
// one) and the unread badge on the app's icon -- and shows what it did.
// When it has set everything up it POSTs a report of each step to
// /__report/demo (tools/demo prints it), and later what the user did (menu
// choices, button clicks, window events) and what came of it to
// /__report/demo-event.
"use strict";

const log = document.getElementById("log");
const steps = {};
const windowEvents = [];
let listeningSince = 0;

function say(text, kind = "ok") {
  const item = document.createElement("li");
  item.className = kind;
  item.textContent = text;
  log.append(item);
  item.scrollIntoView({ block: "nearest" });
}

function report(name, value) {
  return fetch(`/__report/${name}`, { method: "POST", body: JSON.stringify(value) }).catch(() => {});
}

// Runs one step: its result is kept for the report, a refusal (a string,
// the app's error text) is shown and kept too.
async function step(name, run) {
  try {
    const detail = await run();
    steps[name] = { ok: true, detail: detail === undefined ? null : detail };
    say(`${name}: ${typeof detail === "string" ? detail : JSON.stringify(detail)}`);
  } catch (reason) {
    steps[name] = { ok: false, error: String(reason) };
    say(`${name} failed: ${reason}`, "failed");
  }
}

// What the user does later: shown, and reported.
function happened(what, detail) {
  say(`${what}${detail === undefined ? "" : `: ${JSON.stringify(detail)}`}`, "event");
  report("demo-event", { what, detail: detail === undefined ? null : detail });
}

// The Taverix mark, drawn on a canvas: the picture for the image and the tray.
/** @param {HTMLCanvasElement} canvas */
function drawMark(canvas) {
  const g = canvas.getContext("2d");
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

function notify(body) {
  __TAVERIX__.notification.sendNotification({ title: "Taverix demo", body });
}

function download() {
  const link = document.createElement("a");
  link.href = "dashboard/orders.csv";
  link.download = "orders.csv";
  document.body.append(link);
  link.click();
  link.remove();
}

async function ping() {
  await __TAVERIX__.event.emit("demo/ping", { at: Date.now() });
}

// The unread count on the app's icon in the dock (the standard Badging API),
// shown on the page as well: not every desktop has a dock that draws it. The
// badge is the app's and stays when the page reloads, so the count the page
// last set is kept in sessionStorage, which lasts as long.
const BADGE_KEY = "taverix-demo-badge";
let unread = Number(sessionStorage.getItem(BADGE_KEY)) || 0; // what the app has
let asked = unread; // what the page last asked for

// The count as the page shows it: "" when nothing shows.
function badgeShown() {
  const pill = document.getElementById("badge");
  return pill.hidden || pill.getClientRects().length === 0 ? "" : pill.textContent;
}

function showBadge() {
  const pill = document.getElementById("badge");
  pill.textContent = `${unread} unread`;
  pill.hidden = unread === 0;
  const state = document.getElementById("badge-state");
  const count = document.createElement("b");
  count.textContent = unread === 0 ? "none" : String(unread);
  state.replaceChildren("Badge on the app's icon: ", count);
}

// Once the app has the new count (the promise resolves then), the page shows
// it; a refusal leaves both as they were.
async function setBadge(count) {
  asked = count;
  try {
    await (count === 0 ? navigator.clearAppBadge() : navigator.setAppBadge(count));
  } catch (reason) {
    asked = unread;
    throw reason;
  }
  unread = count;
  sessionStorage.setItem(BADGE_KEY, String(count));
  showBadge();
  happened("badge", { count, shown: badgeShown() });
}

const badge = {
  add: () => setBadge(asked + 1),
  clear: () => setBadge(0),
};

// Compact cards: label and value on one line. The cards' context menu has it
// as a check item, the page as a button; each follows the other.
let compact = false;
let compactItem = null; // the context menu's check item

function cardHeight() {
  return Math.round(document.querySelector(".card").getBoundingClientRect().height);
}

function showCompact(on) {
  compact = on;
  document.querySelector(".cards").classList.toggle("compact", on);
  document.getElementById("compact").setAttribute("aria-pressed", String(on));
  happened("compact", { on, cardHeight: cardHeight() });
}

async function toggleCompact() {
  showCompact(!compact);
  if (compactItem) await compactItem.setChecked(compact);
}

// What the menus, the tray menu and the buttons do, by item id.
const actions = {
  notify: () => notify("You asked for a notification"),
  download,
  ping,
  maximize: () => __TAVERIX__.window.internalToggleMaximize(),
  // The context menu's check item has flipped by the time its choice comes.
  compact: async () => showCompact(compactItem ? await compactItem.isChecked() : !compact),
};

async function main() {
  const bridge = window.__TAVERIX__;
  if (!bridge) {
    document.getElementById("outside").hidden = false;
    return;
  }
  const t = __TAVERIX__;
  showBadge();
  drawMark(/** @type {HTMLCanvasElement} */ (document.getElementById("mark")));

  await step("app", async () => {
    const [name, version] = await Promise.all([t.app.getName(), t.app.getVersion()]);
    document.getElementById("version").textContent = `${name} ${version}`;
    return `${name} ${version}`;
  });

  // Window: the starting values are read, then changes are listened to (the
  // app sends no window event at load).
  await step("window", async () => {
    const [size, scale, focused] = await Promise.all([
      t.window.innerSize(),
      t.window.scaleFactor(),
      t.window.isFocused(),
    ]);
    const show = (s) => {
      document.getElementById("size").textContent = `${s.width} × ${s.height}`;
    };
    show(size);
    listeningSince = performance.now();
    const seen = (name) => (e) => {
      windowEvents.push({ event: name, ms: Math.round(performance.now() - listeningSince), payload: e.payload });
      if (windowEvents.length <= 200) happened(name, e.payload);
    };
    await t.event.listen("window:resized", (e) => {
      show(e.payload);
      seen("window:resized")(e);
    });
    await t.event.listen("window:moved", seen("window:moved"));
    await t.event.listen("window:focus", seen("window:focus"));
    await t.event.listen("window:blur", seen("window:blur"));
    return { innerSize: size, scaleFactor: scale, focused };
  });

  await step("theme", async () => {
    const theme = await t.window.theme();
    const css = matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
    const show = (value) => {
      document.getElementById("theme").textContent = value;
      document.documentElement.classList.toggle("dark", value === "dark");
    };
    show(theme);
    document.getElementById("theme-note").textContent = `CSS prefers-color-scheme: ${css}`;
    await t.event.listen("window:theme-changed", (e) => {
      show(e.payload);
      happened("window:theme-changed", e.payload);
    });
    return { theme, prefersColorScheme: css };
  });

  // The app menu: the default one, with a Demo submenu of the page's own.
  await step("app menu", async () => {
    const menu = await t.menu.createDefault();
    await menu.append({
      kind: "submenu",
      id: "demo",
      text: "Demo",
      items: [
        { id: "notify", text: "Send a notification", accelerator: "Ctrl+Shift+N" },
        { id: "download", text: "Download orders.csv", accelerator: "Ctrl+Shift+D" },
        { id: "ping", text: "Emit an event" },
        { kind: "separator" },
        { id: "maximize", text: "Maximise / restore" },
      ],
    });
    await menu.setAsAppMenu();
    return `${(await menu.items()).length} menus in the menubar`;
  });

  await t.menu.onAction((id) => {
    happened("menu", id);
    const action = /** @type {Record<string, () => unknown>} */ (actions)[id];
    if (action) Promise.resolve(action()).catch((reason) => say(`${id} failed: ${reason}`, "failed"));
  });

  // The context menu of the cards.
  await step("context menu", async () => {
    const context = await t.menu.new({
      items: [
        { id: "notify", text: "Send a notification" },
        { id: "ping", text: "Emit an event" },
        { kind: "separator" },
        { kind: "check", id: "compact", text: "Compact cards", checked: compact },
      ],
    });
    compactItem = await context.get("compact");
    const cards = /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll(".card"));
    for (const card of cards) {
      card.addEventListener("contextmenu", (event) => {
        event.preventDefault();
        context.popup({ x: event.clientX, y: event.clientY });
      });
    }
    return `${(await context.items()).length} items, on ${cards.length} cards`;
  });

  // Images: from a canvas's pixels, and from a PNG file made of the same.
  let icon = null;
  await step("image", async () => {
    const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById("picture"));
    const g = drawMark(canvas);
    const pixels = g.getImageData(0, 0, canvas.width, canvas.height).data;
    icon = await t.image.new(pixels, canvas.width, canvas.height);
    const back = await icon.rgba();
    const same = back.length === pixels.length && back.every((byte, i) => byte === pixels[i]);
    const png = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!png) throw "the canvas made no PNG";
    const decoded = await t.image.fromBytes(await png.arrayBuffer());
    const size = await decoded.size();
    await decoded.close();
    document.getElementById("image-note").textContent = `rid ${icon.rid}; PNG decoded ${size.width} × ${size.height}`;
    if (!same) throw "the pixels came back changed";
    return { rid: icon.rid, pixelsBack: same, pngSize: size };
  });

  await step("tray icon", async () => {
    const trayMenu = await t.menu.new({
      items: [
        { id: "notify", text: "Send a notification" },
        { id: "download", text: "Download orders.csv" },
        { kind: "separator" },
        { id: "maximize", text: "Maximise / restore" },
      ],
    });
    const tray = await t.tray.new({
      id: "demo",
      icon: icon ?? undefined,
      menu: trayMenu,
      tooltip: "Taverix demo",
      showMenuOnLeftClick: false,
    });
    document.getElementById("tray").textContent = tray.id;
    await t.tray.onEvent((e) => {
      happened("tray", e);
      document.getElementById("tray-note").textContent = `${e.kind}, ${e.button} at ${e.position.x}, ${e.position.y}`;
    });
    return { rid: tray.rid, id: tray.id };
  });

  // Page events: one emitted, and heard back.
  await step("events", async () => {
    /** @type {(payload: unknown) => void} */
    let heardIt = () => {};
    const heard = new Promise((resolve, reject) => {
      heardIt = resolve;
      setTimeout(() => reject("demo/ping not heard within 5 s"), 5000);
    });
    await t.event.listen("demo/ping", (e) => {
      heardIt(e.payload);
      happened("demo/ping", e.payload);
    });
    const sent = Date.now();
    await ping();
    await heard;
    return `demo/ping heard after ${Date.now() - sent} ms`;
  });

  await step("notification", async () => {
    const permission = await t.notification.requestPermission();
    notify("The demo dashboard is running");
    return `sent (permission ${permission})`;
  });

  /** @type {[string, () => unknown][]} */
  const buttons = [
    ["notify", actions.notify],
    ["download", actions.download],
    ["ping", actions.ping],
    ["maximize", actions.maximize],
    ["badge-add", badge.add],
    ["badge-clear", badge.clear],
    ["compact", toggleCompact],
  ];
  for (const [id, run] of buttons) {
    document.getElementById(id).addEventListener("click", () => {
      happened("button", id);
      Promise.resolve(run()).catch((reason) => say(`${id} failed: ${reason}`, "failed"));
    });
  }

  // Window events seen in the first 1.5 s after listening (none expected).
  const waited = 1500 - (performance.now() - listeningSince);
  if (waited > 0) await new Promise((resolve) => setTimeout(resolve, waited));
  const ok = Object.values(steps).every((s) => s.ok);
  say(ok ? "ready: every step worked" : "ready, with failures (above)", ok ? "ok" : "failed");
  await report("demo", {
    ready: true,
    ok,
    steps,
    windowEventsAtLoad: windowEvents.slice(),
    layout: layout(buttons.map(([id]) => id)),
  });
}

// Where things are, for whoever drives the page from outside (the
// end-to-end test clicks the buttons as a user would): the viewport's height
// (the window's content below the menubar), the buttons' centres in the
// viewport, a point inside the first card (near its top left corner, so in
// compact cards too) and the cards' height.
function layout(ids) {
  /** @type {Record<string, {x: number, y: number}>} */
  const buttons = {};
  for (const id of ids) {
    const r = document.getElementById(id).getBoundingClientRect();
    buttons[id] = { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
  }
  const card = document.querySelector(".card").getBoundingClientRect();
  return { innerHeight, buttons, card: { x: Math.round(card.x + 16), y: Math.round(card.y + 12) }, cardHeight: cardHeight() };
}

main().catch((error) => {
  say(`the demo stopped: ${error}`, "failed");
  report("demo", { ready: false, ok: false, steps, error: String(error) });
});
