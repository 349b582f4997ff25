// The page's menus: a Demo submenu in the app menu, the cards' context menu
// and the tray icon's menu; what their items do, by item id; and the tray
// icon itself.

import type {
  ImageRef,
  Menu,
  MenuEntry,
  MenuItemOptions,
  TaverixBridge,
  TrayEvent,
  TrayIcon,
  UnlistenFn,
} from "@taverix/desktop-sdk";

/** What the menus, the tray icon's menu and the page's buttons do, by item id. */
export type ActionId = "notify" | "download" | "ping" | "maximize" | "compact";
export type Actions = Record<ActionId, () => unknown>;

/** An item of the page's own that runs an action (its id is the action's). */
interface ActionItem extends MenuItemOptions {
  id: ActionId;
}
type Entry = ActionItem | { kind: "separator" };

/** The app menu's Demo submenu. */
export const DEMO_ITEMS: Entry[] = [
  { id: "notify", text: "Send a notification", accelerator: "Ctrl+Shift+N" },
  { id: "download", text: "Download orders.csv", accelerator: "Ctrl+Shift+D" },
  { id: "ping", text: "Emit an event" },
  { kind: "separator" },
  { id: "maximize", text: "Maximise / restore" },
];
export const DEMO_MENU: MenuItemOptions = { kind: "submenu", id: "demo", text: "Demo", items: DEMO_ITEMS };

/** The cards' context menu; its check item shows whether the cards are compact. */
export function contextItems(compact: boolean): Entry[] {
  return [
    { id: "notify", text: "Send a notification" },
    { id: "ping", text: "Emit an event" },
    { kind: "separator" },
    { kind: "check", id: "compact", text: "Compact cards", checked: compact },
  ];
}

/** The tray icon's menu. */
export const TRAY_ITEMS: Entry[] = [
  { id: "notify", text: "Send a notification" },
  { id: "download", text: "Download orders.csv" },
  { kind: "separator" },
  { id: "maximize", text: "Maximise / restore" },
];

export function isActionId(id: string): id is ActionId {
  return id === "notify" || id === "download" || id === "ping" || id === "maximize" || id === "compact";
}

/**
 * Runs the action of the item chosen, if it has one (the default menu's own
 * items send no event at all); a failure, thrown or rejected, goes to
 * `failed`. True when an action ran.
 */
export function runAction(actions: Actions, id: string, failed: (id: string, reason: unknown) => void): boolean {
  if (!isActionId(id)) return false;
  try {
    Promise.resolve(actions[id]()).catch((reason: unknown) => failed(id, reason));
  } catch (reason: unknown) {
    failed(id, reason);
  }
  return true;
}

/**
 * Each item the user chooses in any of the page's menus: `heard` first, then
 * its action.
 */
export function onMenuChoice(
  t: TaverixBridge,
  actions: Actions,
  heard: (id: string) => void,
  failed: (id: string, reason: unknown) => void
): Promise<UnlistenFn> {
  return t.menu.onAction((id) => {
    heard(id);
    runAction(actions, id, failed);
  });
}

/** The default app menu with the Demo submenu added, made the menubar; resolves with its number of menus. */
export async function setUpAppMenu(t: TaverixBridge): Promise<number> {
  const menu = await t.menu.createDefault();
  await menu.append(DEMO_MENU);
  await menu.setAsAppMenu();
  return (await menu.items()).length;
}

export interface ContextMenu {
  menu: Menu;
  /** Its "Compact cards" check item (null if the app did not find it). */
  compactItem: MenuEntry | null;
}

/** The cards' context menu, its check item set to `compact`. */
export async function makeContextMenu(t: TaverixBridge, compact: boolean): Promise<ContextMenu> {
  const menu = await t.menu.new({ items: contextItems(compact) });
  return { menu, compactItem: await menu.get("compact") };
}

/**
 * The page's tray icon, with the tray menu (and `icon` when there is one);
 * `clicked` hears each click on it.
 */
export async function makeTray(
  t: TaverixBridge,
  icon: ImageRef | null,
  clicked: (event: TrayEvent) => void
): Promise<TrayIcon> {
  const menu = await t.menu.new({ items: TRAY_ITEMS });
  const tray = await t.tray.new({
    id: "demo",
    icon: icon ?? undefined,
    menu,
    tooltip: "Taverix demo",
    showMenuOnLeftClick: false,
  });
  await t.tray.onEvent(clicked);
  return tray;
}

/** A click on the tray icon, as the card's note tells it. */
export function describeTrayClick(event: TrayEvent): string {
  return `${event.kind}, ${event.button} at ${event.position.x}, ${event.position.y}`;
}
