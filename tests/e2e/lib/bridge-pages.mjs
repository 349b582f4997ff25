// Test pages that call native commands, through the bridge global and through
// the bare transport, and report what came back.
import { probePage } from './pages.mjs';

export const ENDPOINT = 'taverix-ipc://localhost/';

// Page-side helpers, defined at the top of a probe:
//   settle(promise)  -> { ok: true, value } | { ok: false, error, type } | { ok: false, pending: true }
//   rawCall(command, init) -> { status, text } | { fetchError } | { pending: true }
// Neither ever throws, and neither waits longer than 15 s, so a call that
// never answers shows up in the report instead of stalling the page.
export const BRIDGE_HELPERS = `
const ENDPOINT = ${JSON.stringify(ENDPOINT)};
function settle(promise, ms = 15000) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve({ ok: false, pending: true }), ms);
  });
  const done = Promise.resolve(promise).then(
    (value) => ({ ok: true, value }),
    (error) => ({
      ok: false,
      error: typeof error === 'string' ? error : String((error && error.message) || error),
      type: typeof error,
    }));
  return Promise.race([done, late]).finally(() => clearTimeout(timer));
}
async function rawCall(command, init = { method: 'POST', body: '{}' }) {
  const outcome = await settle((async () => {
    const response = await fetch(ENDPOINT + encodeURIComponent(command), init);
    return { status: response.status, text: await response.text() };
  })());
  if (outcome.ok) return outcome.value;
  return outcome.pending ? { pending: true } : { fetchError: outcome.error };
}
`;

// A page whose first script defines the helpers above, runs `probe` (the body
// of an async function) and reports what it returns as `report`; then, if
// `next` is given, it moves the main frame on to that URL.
export function bridgePage({ report, probe, next, head = '', body = '' }) {
  const moveOn = next ? `<script>probeReported.then(() => location.assign(${JSON.stringify(next)}));</script>` : '';
  return probePage({ report, probe: `${BRIDGE_HELPERS}\n${probe}`, head, body: `${body}${moveOn}` });
}
