// Reading and driving windows on the test's X server with the standard X
// tools: xdotool (search, keys), xwininfo (geometry), xprop (hints, class,
// name, icon), ImageMagick's import (screenshots) and our own xclose (the
// close button's WM_DELETE_WINDOW message).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { startHelper } from './helper.mjs';
import { tool, windowWaiters } from './tools.mjs';

const run = promisify(execFile);

// The root window's id; xdotool's search counts it as a window of its own.
let rootId;
async function rootWindow() {
  if (rootId === undefined) {
    const match = (await tool('xwininfo', ['-root'])).match(/Window id: (0x[0-9a-f]+)/);
    rootId = String(Number.parseInt(match[1], 16));
  }
  return rootId;
}

// Ids (decimal strings) of the mapped top-level windows (not the root, named
// or not) that match: `pid` (the window's _NET_WM_PID) and/or `name` (a
// regular expression on its title).
export async function visibleWindows({ pid, name } = {}) {
  const args = ['search', '--all', '--onlyvisible', '--maxdepth', '1'];
  if (pid !== undefined) args.push('--pid', String(pid));
  if (name !== undefined) args.push('--name', name);
  else args.push('--name', '.*');
  try {
    const { stdout } = await run('xdotool', args, { env: process.env });
    const root = await rootWindow();
    return stdout.split('\n').filter((id) => id && id !== root);
  } catch (error) {
    if (error.code === 1) return []; // xdotool: nothing matched
    throw error;
  }
}

export const { waitForWindow, waitForNoWindow } = windowWaiters(visibleWindows);

// { x, y, width, height } of the window's own area, x/y on the root window.
export async function geometry(id) {
  const text = await tool('xwininfo', ['-id', id]);
  const field = (label) => {
    const match = text.match(new RegExp(`${label}:\\s*(-?\\d+)`));
    if (!match) throw new Error(`xwininfo gave no "${label}":\n${text}`);
    return Number(match[1]);
  };
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

export async function rootSize() {
  const text = await tool('xwininfo', ['-root']);
  return {
    width: Number(text.match(/Width:\s*(\d+)/)[1]),
    height: Number(text.match(/Height:\s*(\d+)/)[1]),
  };
}

// The window's map state as xwininfo says it: 'IsViewable', 'IsUnMapped'
// or 'IsUnviewable'.
export async function mapState(id) {
  const match = (await tool('xwininfo', ['-id', id])).match(/Map State:\s*(\w+)/);
  if (!match) throw new Error(`xwininfo gave no map state for ${id}`);
  return match[1];
}

// Unmaps the window, as a window manager does when it iconifies one (no
// window manager runs on the test's X server).
export async function unmap(id) {
  await tool('xdotool', ['windowunmap', '--sync', id]);
}

// One property of the window: a string's text, a number, the rest of xprop's
// line for anything else, or null when the window has no such property.
export async function property(id, name) {
  const text = (await tool('xprop', ['-id', id, '-notype', name])).trim();
  const match = text.match(/^[^=]*=\s*(.*)$/s);
  if (!match) return null; // "NAME:  not found."
  const value = match[1];
  const quoted = value.match(/^"((?:[^"\\]|\\.)*)"$/);
  if (quoted) return quoted[1];
  return /^\d+$/.test(value) ? Number(value) : value;
}

// Listens to the startup-notification messages sent on the display (through
// the xstartup helper). `waitFor(pattern)` resolves with the first message
// not yet taken that matches; `stop()` ends the helper.
export async function startupMessages({ timeoutMs = 10000 } = {}) {
  const helper = startHelper(process.env.TAVERIX_XSTARTUP, [], { name: 'TAVERIX_XSTARTUP (the xstartup helper)' });
  await helper.ready(timeoutMs);
  return {
    waitFor: (pattern, waitMs = 15000) => helper.waitLine(pattern, { waitMs }),
    stop: () => helper.stop('SIGKILL'),
  };
}

// What the window tells a window manager: its title (_NET_WM_NAME), WM_NAME, WM_CLASS,
// the minimum size from WM_NORMAL_HINTS, the sizes of its _NET_WM_ICON
// images, _NET_WM_PID and WM_PROTOCOLS.
export async function properties(id) {
  const text = await tool('xprop', ['-id', id, '-notype',
    '_NET_WM_NAME', 'WM_NAME', 'WM_CLASS', 'WM_NORMAL_HINTS', '_NET_WM_PID', 'WM_PROTOCOLS']);
  const quoted = (line) => [...(line || '').matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
  const line = (name) => text.split('\n').find((l) => l.startsWith(`${name} `) || l.startsWith(`${name}=`) || l.startsWith(`${name}:`));
  const min = text.match(/program specified minimum size: (\d+) by (\d+)/);
  const icons = await windowIcons(id);
  const pid = text.match(/_NET_WM_PID\s*=\s*(\d+)/);
  const netWmName = quoted(line('_NET_WM_NAME'))[0] ?? null;
  return {
    title: netWmName,
    netWmName,
    wmName: quoted(line('WM_NAME'))[0] ?? null,
    wmClass: quoted(line('WM_CLASS')),
    minSize: min ? { width: Number(min[1]), height: Number(min[2]) } : null,
    pid: pid ? Number(pid[1]) : null,
    protocols: (line('WM_PROTOCOLS') || '').replace(/^.*protocols\s*/, '').split(/,\s*/).filter(Boolean),
    icons: icons.map(({ width, height }) => ({ width, height })),
    raw: text,
  };
}

// The window's _NET_WM_ICON images: [{ width, height, pixels }], pixels
// being width*height ARGB values (non-premultiplied, row by row).
export async function windowIcons(id) {
  let text;
  try {
    text = await tool('xprop', ['-id', id, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+\n', '_NET_WM_ICON']);
  } catch {
    return [];
  }
  const match = text.match(/_NET_WM_ICON=([\d, ]+)/);
  if (!match) return [];
  const values = match[1].split(',').map((v) => Number(v.trim()));
  const icons = [];
  for (let at = 0; at + 2 <= values.length;) {
    const [width, height] = [values[at], values[at + 1]];
    const pixels = values.slice(at + 2, at + 2 + width * height);
    if (width === 0 || height === 0 || pixels.length !== width * height) break;
    icons.push({ width, height, pixels });
    at += 2 + width * height;
  }
  return icons;
}

// Types a key chord into the window, e.g. key(id, 'ctrl+w'): the window is
// given the input focus and the keys go through the XTEST extension, as if
// typed on a keyboard.
export async function key(id, ...keys) {
  await tool('xdotool', ['windowfocus', '--sync', id]);
  await tool('xdotool', ['key', '--clearmodifiers', ...keys]);
}

// Presses one key in the window and lets it go `holdMs` later: for a key
// that closes what has the focus (Return in a dialog), whose release must
// not reach a window already going away.
export async function pressAndHold(id, key, holdMs) {
  await tool('xdotool', ['windowfocus', '--sync', id]);
  await tool('xdotool', ['keydown', '--clearmodifiers', key]);
  await new Promise((resolve) => setTimeout(resolve, holdMs));
  await tool('xdotool', ['keyup', key]);
}

// Types keys into whatever has the keyboard (a popup menu, say).
export async function keys(...chords) {
  await tool('xdotool', ['key', '--clearmodifiers', ...chords]);
}

// Asks the window to close as its close button would (WM_DELETE_WINDOW).
export async function close(id) {
  const xclose = process.env.TAVERIX_XCLOSE;
  if (!xclose) throw new Error('TAVERIX_XCLOSE is not set (the xclose helper)');
  await tool(xclose, [id]);
}

// Writes a PNG of the window (or of the whole screen for 'root') to `path`.
export async function screenshot(id, path) {
  await tool('import', ['-window', id, path]);
  return path;
}

// A left click at a point of the screen, through XTEST like a real mouse.
export async function click(screenX, screenY) {
  await tool('xdotool', ['mousemove', '--sync', String(Math.round(screenX)), String(Math.round(screenY)),
                         'click', '1']);
}

// The window that has the input focus.
export async function focusedWindow() {
  return (await tool('xdotool', ['getwindowfocus', '-f'])).trim();
}

// The window's size and place set from outside, as a user dragging it would:
// `resize(id, [width, height], ...)` sets each in turn from one xdotool
// process; a single size is waited for, a burst is not (as a drag's).
export async function resize(id, ...sizes) {
  const sync = sizes.length === 1 ? ['--sync'] : [];
  await tool('xdotool', sizes.flatMap(([width, height]) => ['windowsize', ...sync, id, String(width), String(height)]));
}

export async function move(id, x, y) {
  await tool('xdotool', ['windowmove', '--sync', id, String(x), String(y)]);
}

// Puts the pointer at a point of the screen.
export async function pointerTo(x, y) {
  await tool('xdotool', ['mousemove', '--sync', String(x), String(y)]);
}
