// The helpers of the display the test file runs on (run-e2e.sh sets
// TAVERIX_E2E_DISPLAY): x11.mjs on Xvfb, wayland.mjs under the headless
// compositor, gnome.mjs under a real headless GNOME Shell. They export the
// same calls where the display has them; `kind` says which it is
// ('seatless' for the compositor without an input seat, where the window
// helpers have no compositor to ask; 'gnome' for the shell, whose helpers
// also read its message tray), and `x11Only(why)` is a test option that
// skips a test on Wayland saying why.
import * as x11 from './x11.mjs';
import * as wayland from './wayland.mjs';
import * as gnome from './gnome.mjs';

const KINDS = ['x11', 'wayland', 'seatless', 'gnome'];
export const kind = KINDS.includes(process.env.TAVERIX_E2E_DISPLAY) ? process.env.TAVERIX_E2E_DISPLAY : 'x11';
export const onWayland = kind !== 'x11';
const HELPERS = { x11, wayland, seatless: wayland, gnome };
export const display = { kind, ...HELPERS[kind] };
export const onGnome = kind === 'gnome';

export const x11Only = (why) => ({ skip: onWayland ? `not on Wayland: ${why}` : false });
