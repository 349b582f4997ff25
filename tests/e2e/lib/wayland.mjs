// Reading and driving windows on the test's Wayland compositor (sway on its
// headless backend, started by run-e2e.sh --wayland), with the same calls as
// x11.mjs: the compositor's tree (swaymsg -t get_tree: app_id, title, pid,
// geometry, focus), its commands (focus, resize, move, close, the output's scale), wl-keys
// (keys through a virtual keyboard) and grim (screenshots). A window's id is
// sway's container id. What only X11 has (WM hints, _NET_WM_ICON, startup
// messages, unmapping by hand) throws, saying so; a test of those skips here.
import { tool, windowWaiters } from './tools.mjs';

export const swaymsg = (...args) => tool('swaymsg', args);

// Every client window in the compositor's tree (tiled or floating).
export async function tree() {
  const root = JSON.parse(await swaymsg('-t', 'get_tree'));
  const windows = [];
  const walk = (node) => {
    for (const child of [...(node.nodes || []), ...(node.floating_nodes || [])]) {
      if (child.pid !== undefined && (child.type === 'con' || child.type === 'floating_con')) windows.push(child);
      walk(child);
    }
  };
  walk(root);
  return windows;
}

async function node(id) {
  const found = (await tree()).find((n) => String(n.id) === String(id));
  if (!found) throw new Error(`no window ${id} in the compositor's tree`);
  return found;
}

// Ids of the mapped windows that match: `pid` and/or `name` (a regular
// expression on the title).
export async function visibleWindows({ pid, name } = {}) {
  const pattern = name !== undefined ? new RegExp(name) : null;
  return (await tree())
    .filter((n) => n.visible !== false)
    .filter((n) => pid === undefined || n.pid === pid)
    .filter((n) => !pattern || pattern.test(n.name ?? ''))
    .map((n) => String(n.id));
}

export const { waitForWindow, waitForNoWindow } = windowWaiters(visibleWindows);

// { x, y, width, height } of the window's own area (its surface without the
// compositor's border), x/y on the output, in the output's logical pixels.
export async function geometry(id) {
  const n = await node(id);
  return {
    x: n.rect.x + n.window_rect.x,
    y: n.rect.y + n.window_rect.y,
    width: n.window_rect.width,
    height: n.window_rect.height,
  };
}

export async function rootSize() {
  const [output] = JSON.parse(await swaymsg('-t', 'get_outputs'));
  return { width: output.rect.width, height: output.rect.height };
}

// Sets the scale of the (one) output, its mode grown to keep 1920x1080
// logical pixels (room for the window); windows opened after it see it.
export async function setScale(scale) {
  await swaymsg('output', '*', 'mode', `${1920 * scale}x${1080 * scale}`, 'scale', String(scale));
}

export async function mapState(id) {
  return (await node(id)).visible === false ? 'IsUnviewable' : 'IsViewable';
}

// The compositor's view of the window: its app_id (what docks match with
// the desktop file), title, pid, whether it has the focus.
export async function properties(id) {
  const n = await node(id);
  return { appId: n.app_id ?? null, title: n.name ?? null, pid: n.pid, focused: n.focused === true, raw: n };
}

function onlyX11(what) {
  return () => { throw new Error(`${what} is X11 only`); };
}
export const property = onlyX11('a window property');
export const windowIcons = onlyX11('_NET_WM_ICON');
export const startupMessages = onlyX11('startup notification');
export const unmap = onlyX11('unmapping a window by hand');

export async function key(id, ...chords) {
  await swaymsg(`[con_id=${id}]`, 'focus');
  await keys(...chords);
}

// Types keys into whatever has the keyboard (a popup menu, say), with
// xdotool's names (ctrl+w, shift+F10, Escape), through tools/wl-keys.c: a
// virtual keyboard with a whole US keymap whose modifiers are keys of their
// own, as a physical keyboard's. (wtype's keymap holds only the keys it
// types, the last one on the keymap's highest keycode, which GTK 3 never
// looks at when it matches accelerators: Ctrl+E typed that way reaches the
// page but never fires the menu item bound to it.)
// The pause between two chords, as a person types: a key that opens a menu
// (F10, Right on a menubar) is followed by keys for that menu, which reach it
// once the compositor has mapped its popup and given it the keyboard.
const CHORD_GAP_MS = 100;
export async function keys(...chords) {
  const program = process.env.TAVERIX_WL_KEYS;
  if (!program) throw new Error('TAVERIX_WL_KEYS is not set (the path of the taverix-wl-keys tool)');
  if (chords.length > 0) await tool(program, ['-d', String(CHORD_GAP_MS), ...chords]);
}

// Asks the window to close as its close button would (xdg_toplevel.close).
export async function close(id) {
  await swaymsg(`[con_id=${id}]`, 'kill');
}

// A PNG of the window (or of the whole output for 'root').
export async function screenshot(id, path) {
  if (id === 'root') {
    await tool('grim', [path]);
  } else {
    const g = await geometry(id);
    await tool('grim', ['-g', `${g.x},${g.y} ${g.width}x${g.height}`, path]);
  }
  return path;
}

// The headless compositor has a keyboard (virtual ones) but no
// pointer device, so no client sees a click.
export const click = onlyX11('a click (the headless compositor has no pointer)');

export async function focusedWindow() {
  const focused = (await tree()).find((n) => n.focused);
  return focused ? String(focused.id) : null;
}

// The window's size and place set from outside, as a user dragging it would:
// `resize([[width, height], ...])` sets each in turn within one call.
export async function resize(id, ...sizes) {
  await swaymsg(sizes.map(([width, height]) => `[con_id=${id}] resize set ${width} ${height}`).join('; '));
}

export async function move(id, x, y) {
  await swaymsg(`[con_id=${id}]`, 'move', 'position', String(x), String(y));
}

export const pointerTo = onlyX11('moving the pointer (the headless compositor has no pointer)');
