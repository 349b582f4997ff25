// A program under test without a session bus: an address that names no bus,
// and what the program itself prints there.
import { join } from 'node:path';

import { onWayland } from './display.mjs';

// The environment of a launch whose session bus address names nothing.
export const noBus = (dir) => ({ DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dir, 'no-bus-here')}` });

// Without a session bus the confined web process's toolkit on Wayland (GDK
// reads its settings from the desktop's portal there) says that it found
// none, once for each web process: the engine's line, never the app's.
const NO_PORTAL_LINE =
  /^\n?\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: [\d:.]+: Settings portal not found: [^\n]*\n/gm;

// What `app` itself printed on stdout and stderr; `bus: false` when it ran
// without a session bus (on Wayland, the engine's lines above left out).
export function ownOutput(app, { bus = true } = {}) {
  const stderr = onWayland && !bus ? app.stderr.replace(NO_PORTAL_LINE, '') : app.stderr;
  return app.stdout + stderr;
}
