// Reading and driving a real GNOME Shell (Debian's, headless, started by
// run-e2e.sh --gnome), with the calls of x11.mjs and wayland.mjs where the
// shell has them: windows, their geometry and the focus as mutter holds them,
// screenshots through org.gnome.Shell.Screenshot, clicks through a virtual
// pointer of the shell's own seat (as a mouse's: the shell and its clients
// see a real press and release). And what only the shell has: its message
// tray (the notification sources, the banner, the list under the clock) and
// `evaluate(code)`, JavaScript run inside the shell (org.gnome.Shell.Eval,
// open under --unsafe-mode). A window's id is mutter's window id.
import { busCall } from './dbus.mjs';
import { windowWaiters } from './tools.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The value of `code` (a function body: `return` what is wanted) run in the
// shell, through JSON (the shell's Eval sends the value as JSON text). A
// throw in the shell rejects with its message.
export async function evaluate(code) {
  const script = `(() => { const { Clutter, GLib, Meta, Shell } = imports.gi;
    const Main = imports.ui.main; ${code} })() ?? null`;
  const [ok, text] = await busCall('org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell.Eval',
                                   `${JSON.stringify(script)}`);
  if (!ok) throw new Error(`the shell refused ${code.trim().slice(0, 80)}...: ${text}`);
  return JSON.parse(text);
}

// A window as mutter sees it (shell-side code, used inside evaluate()).
const DESCRIBE = `(w) => ({
  id: String(w.get_id()), pid: w.get_pid(), title: w.get_title(),
  appId: w.get_gtk_application_id() ?? w.get_wm_class(),
  minimized: w.minimized, focused: global.display.focus_window === w,
  frame: (({ x, y, width, height }) => ({ x, y, width, height }))(w.get_frame_rect()),
  app: Shell.WindowTracker.get_default().get_window_app(w)?.get_id() ?? null })`;

// Every normal window of the session.
export async function windows() {
  return evaluate(`const describe = ${DESCRIBE};
    return global.display.list_all_windows()
      .filter((w) => w.get_window_type() === Meta.WindowType.NORMAL).map(describe);`);
}

async function window(id) {
  const found = (await windows()).find((w) => w.id === String(id));
  if (!found) throw new Error(`no window ${id} in the shell`);
  return found;
}

// Ids of the shown (not minimised) windows that match: `pid` and/or `name`
// (a regular expression on the title).
export async function visibleWindows({ pid, name } = {}) {
  const pattern = name !== undefined ? new RegExp(name) : null;
  return (await windows())
    .filter((w) => !w.minimized)
    .filter((w) => pid === undefined || w.pid === pid)
    .filter((w) => !pattern || pattern.test(w.title ?? ''))
    .map((w) => w.id);
}

export const { waitForWindow, waitForNoWindow } = windowWaiters(visibleWindows);

// The window's frame on the monitor (client-side decorations included), in
// logical pixels.
export async function geometry(id) {
  return (await window(id)).frame;
}

export async function rootSize() {
  return evaluate('const [width, height] = global.display.get_size(); return { width, height };');
}

export async function mapState(id) {
  return (await window(id)).minimized ? 'IsUnviewable' : 'IsViewable';
}

// The shell's view of the window: app_id, title, pid, focus, and `app`, the
// id of the app the shell's window tracker gives it.
export async function properties(id) {
  const w = await window(id);
  return { appId: w.appId, title: w.title, pid: w.pid, focused: w.focused, app: w.app, raw: w };
}

export async function focusedWindow() {
  return evaluate('const w = global.display.focus_window; return w ? String(w.get_id()) : null;');
}

// Shell-side code for the window of id `id` (a variable `w`).
const find = (id) => `const w = global.display.list_all_windows().find((w) => String(w.get_id()) === ${JSON.stringify(String(id))});
  if (!w) throw new Error('no window ${id}');`;

// As the user does: the window's minimise button, or a click on it.
export async function minimize(id) {
  await evaluate(`${find(id)} w.minimize(); return true;`);
}
export async function activate(id) {
  await evaluate(`${find(id)} w.activate(global.get_current_time()); return true;`);
}
export async function close(id) {
  await evaluate(`${find(id)} w.delete(global.get_current_time()); return true;`);
}

// A PNG of the whole monitor (id 'root') or of the window's frame.
export async function screenshot(id, path) {
  const shot = '/org/gnome/Shell/Screenshot';
  if (id === 'root') {
    await busCall('org.gnome.Shell.Screenshot', shot, 'org.gnome.Shell.Screenshot.Screenshot', 'false', 'false', `'${path}'`);
  } else {
    const { x, y, width, height } = await geometry(id);
    await busCall('org.gnome.Shell.Screenshot', shot, 'org.gnome.Shell.Screenshot.ScreenshotArea',
                  String(x), String(y), String(width), String(height), 'false', `'${path}'`);
  }
  return path;
}

// The pointer, a virtual device of the shell's seat made once per shell.
const POINTER = `global.__taverixPointer ??= Clutter.get_default_backend().get_default_seat()
  .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
  const pointer = global.__taverixPointer;`;

export async function pointerTo(x, y) {
  await evaluate(`${POINTER} pointer.notify_absolute_motion(GLib.get_monotonic_time(), ${Number(x)}, ${Number(y)});
    return true;`);
}

// A left click at (x, y) on the monitor: the pointer moves there, rests a
// moment (as a hand does: the shell's hover handling and the client's enter
// come first), presses and releases.
export async function click(x, y) {
  await pointerTo(x, y);
  await sleep(150);
  const button = (state) => `${POINTER} pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
    Clutter.ButtonState.${state}); return true;`;
  await evaluate(button('PRESSED'));
  await sleep(80);
  await evaluate(button('RELEASED'));
}

// The centre of a rectangle.
export const centre = ({ x, y, width, height }) => [Math.round(x + width / 2), Math.round(y + height / 2)];

// ---- The message tray ---------------------------------------------------

// Every notification source of the tray: its title (the app's name), the
// app the shell found for it, and its notifications' titles and bodies.
export async function messageSources() {
  return evaluate(`return Main.messageTray.getSources().map((s) => ({
    title: s.title, app: s.app?.get_id() ?? null,
    notifications: s.notifications.map((n) => ({ title: n.title, body: n.bannerBodyText ?? null })) }));`);
}

// Ends every notification the tray holds (the shell's own "Logged in as a
// privileged user" among them), so that what a test reads is its own.
export async function clearMessages() {
  await evaluate('for (const s of Main.messageTray.getSources()) s.destroy(); return true;');
}

const rect = (actor) => `(() => { const [x, y] = ${actor}.get_transformed_position();
  const [width, height] = ${actor}.get_transformed_size(); return { x, y, width, height }; })()`;

// The banner on show now: the title of its notification and where it is;
// null when none is on show.
export async function banner() {
  return evaluate(`const tray = Main.messageTray; const b = tray._banner;
    if (!b || !b.mapped || !tray._notification) return null;
    return { title: tray._notification.title, rect: ${rect('b')} };`);
}

// The banner of the notification titled `title` once it has come to rest
// (the same place twice, 200 ms apart: a click on a banner still sliding in
// can miss it on a loaded machine); null while there is none.
export async function restingBanner(title) {
  const first = await banner();
  if (first?.title !== title) return null;
  await sleep(200);
  const second = await banner();
  return second?.title === title && JSON.stringify(second.rect) === JSON.stringify(first.rect) ? second : null;
}

// The list of notifications under the clock, opened (or closed).
export async function showMessageList(open = true) {
  await evaluate(`const menu = Main.panel.statusArea.dateMenu.menu;
    ${open ? 'menu.open(false);' : 'menu.close(false);'} return true;`);
}

// The entries of the (open) list: their notification's title and where they
// are.
export async function messageListEntries() {
  return evaluate(`return Main.panel.statusArea.dateMenu._messageList._notificationSection._messages
    .filter((m) => m.mapped).map((m) => ({ title: m.notification.title, rect: ${rect('m')} }));`);
}

// What only another display's tool has.
function notHere(what) {
  return () => { throw new Error(`${what} is not offered under the GNOME harness`); };
}
export const property = notHere('a window property (X11)');
export const windowIcons = notHere('_NET_WM_ICON (X11)');
export const startupMessages = notHere('startup notification (X11)');
export const unmap = notHere('unmapping a window by hand (X11)');
export const key = notHere('typing keys');
export const keys = notHere('typing keys');
export const resize = notHere('resizing a window');
export const move = notHere('moving a window');
