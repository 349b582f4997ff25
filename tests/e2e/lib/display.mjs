// The helpers of the display the test file runs on (run-e2e.sh sets
// TAVERIX_E2E_DISPLAY): x11.mjs on Xvfb, wayland.mjs under the headless
// compositor. Both export the same calls; `kind` says which it is, and
// `x11Only(why)` is a test option that skips a test on Wayland saying why.
import * as x11 from './x11.mjs';
import * as wayland from './wayland.mjs';

export const kind = process.env.TAVERIX_E2E_DISPLAY === 'wayland' ? 'wayland' : 'x11';
export const onWayland = kind === 'wayland';
export const display = onWayland ? { kind, ...wayland } : { kind, ...x11 };

export const x11Only = (why) => ({ skip: onWayland ? `not on Wayland: ${why}` : false });
