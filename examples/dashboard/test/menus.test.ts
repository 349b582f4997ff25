// The page's menus against the package's test double: the descriptions it
// sends, and what the user's choices and tray clicks make it do. The double
// makes menus and tray icons as the app does; what it does not know (the
// default menu, the items the app holds), a test answers itself.

import assert from "node:assert/strict";
import { test } from "node:test";

import type { TrayEvent } from "@taverix/desktop-sdk";
import {
  contextItems,
  DEMO_ITEMS,
  describeTrayClick,
  isActionId,
  makeContextMenu,
  makeTray,
  onMenuChoice,
  setUpAppMenu,
  TRAY_ITEMS,
  type ActionId,
  type Actions,
} from "../src/menus.js";
import { callsOf, fakePage } from "./fake-page.js";

// Actions that record which ran.
function recording(): { actions: Actions; ran: ActionId[] } {
  const ran: ActionId[] = [];
  const run = (id: ActionId) => () => void ran.push(id);
  return {
    ran,
    actions: { notify: run("notify"), download: run("download"), ping: run("ping"), maximize: run("maximize"), compact: run("compact") },
  };
}

test("every item of the page's menus runs an action, and every action is in a menu", () => {
  const ids = [...DEMO_ITEMS, ...contextItems(false), ...TRAY_ITEMS].flatMap((item) => ("id" in item ? [item.id] : []));
  assert.ok(ids.every(isActionId), `ids without an action: ${ids.filter((id) => !isActionId(id))}`);
  assert.deepEqual([...new Set(ids)].sort(), ["compact", "download", "maximize", "notify", "ping"]);
});

test("a choice in a menu runs its action; the app's own items and unknown ids run none", async () => {
  const { t, fake } = fakePage();
  const { actions, ran } = recording();
  const heard: string[] = [];
  await onMenuChoice(t, actions, (id) => heard.push(id), () => assert.fail("nothing fails"));
  fake.emit("menu", "notify");
  fake.emit("menu", "item-7"); // an id the page did not make
  fake.emit("menu", "maximize");
  await fake.settle();
  assert.deepEqual(heard, ["notify", "item-7", "maximize"]);
  assert.deepEqual(ran, ["notify", "maximize"]);
});

test("an action that fails is told, with its reason", async () => {
  const { t, fake } = fakePage();
  const { actions } = recording();
  const failures: [string, unknown][] = [];
  actions.maximize = () => t.core.invoke("plugin:window|maximize"); // not granted
  actions.download = () => {
    throw new Error("no document");
  };
  await onMenuChoice(t, actions, () => {}, (id, reason) => failures.push([id, reason]));
  fake.emit("menu", "maximize");
  fake.emit("menu", "download");
  await fake.settle();
  await fake.settle();
  assert.deepEqual(failures.map(([id, reason]) => [id, String(reason)]).sort(), [
    ["download", "Error: no document"],
    ["maximize", "Command plugin:window|maximize not allowed by ACL"],
  ]);
});

test("the Demo submenu goes into the default menu, which becomes the menubar", async () => {
  const DEFAULT = { rid: 900, id: "menu-900" };
  const { t, fake } = fakePage({
    answers: {
      "plugin:menu|create_default": DEFAULT,
      "plugin:menu|append": null,
      "plugin:menu|set_as_app_menu": null,
      // The default menu's six and the Demo submenu.
      "plugin:menu|items": [0, 1, 2, 3, 4, 5, 6].map((i) => ({ rid: 901 + i, id: `menu-${901 + i}`, kind: "submenu" })),
    },
  });
  assert.equal(await setUpAppMenu(t), 7);
  const menuCalls = fake.calls.map((call) => call.command).filter((command) => command.startsWith("plugin:menu|"));
  assert.deepEqual(menuCalls, [
    "plugin:menu|create_default", "plugin:menu|append", "plugin:menu|set_as_app_menu", "plugin:menu|items",
  ]);
  const [append] = callsOf(fake, "plugin:menu|append");
  assert.deepEqual(append, { rid: 900, items: { kind: "submenu", id: "demo", text: "Demo", items: DEMO_ITEMS } });
  assert.deepEqual(callsOf(fake, "plugin:menu|set_as_app_menu"), [{ rid: 900 }]);
});

test("the cards' context menu shows whether the cards are compact, and hands out its check item", async () => {
  const { t, fake } = fakePage({
    answers: { "plugin:menu|get": (args: { id: string }) => ({ rid: 950, id: args.id, kind: "check" }) },
  });
  const { menu, compactItem } = await makeContextMenu(t, true);
  const [made] = callsOf(fake, "plugin:menu|new");
  assert.deepEqual(made, { items: contextItems(true) });
  assert.deepEqual(contextItems(true).at(-1), { kind: "check", id: "compact", text: "Compact cards", checked: true });
  assert.deepEqual(callsOf(fake, "plugin:menu|get"), [{ rid: menu.rid, id: "compact" }]);
  assert.equal(compactItem?.kind, "check");
  assert.equal(compactItem?.rid, 950);
});

test("the tray icon has the tray menu and the picture, and hears its clicks", async () => {
  const { t, fake } = fakePage();
  const icon = await t.image.new(new Uint8Array(4 * 4 * 4), 4, 4);
  const clicks: TrayEvent[] = [];
  const tray = await makeTray(t, icon, (e) => clicks.push(e));
  assert.equal(tray.id, "demo");
  const [menu] = callsOf(fake, "plugin:menu|new");
  assert.deepEqual(menu, { items: TRAY_ITEMS });
  const [made] = callsOf(fake, "plugin:tray|new");
  assert.equal(made?.["icon"], icon.rid);
  assert.equal(typeof made?.["menu"], "number");
  assert.equal(made?.["showMenuOnLeftClick"], false);
  const click: TrayEvent = { id: "demo", kind: "click", button: "Left", position: { x: 1830, y: 12 } };
  fake.emit("tray", click);
  await fake.settle();
  assert.deepEqual(clicks, [click]);
  assert.equal(describeTrayClick(click), "click, Left at 1830, 12");
});

test("without a picture the tray icon is made without one", async () => {
  const { t, fake } = fakePage();
  await makeTray(t, null, () => {});
  const [made] = callsOf(fake, "plugin:tray|new");
  assert.ok(made && !("icon" in made), `the icon sent: ${JSON.stringify(made)}`);
});
