// Test pages: plain HTML whose inline script observes something and POSTs
// it as JSON to /__report/<name> on the page's own origin, where the test
// server keeps it for TestWeb.waitForReport(name).

// Defines report(name, value) in the page; used by the page's own scripts.
export const REPORT_FUNCTION = `function report(name, value) {
  return fetch('/__report/' + encodeURIComponent(name), {
    method: 'POST',
    body: JSON.stringify(value === undefined ? null : value),
  });
}`;

// A page whose first script runs `probe` (the body of an async function)
// and reports what it returns, or { probeError } if it throws. The script
// also defines report() for the page's later scripts, and the promise
// probeReported, settled once the report has been delivered.
export function probePage({ report, probe, title = 'Test page', head = '', body = '' }) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${title}</title>
<script>
${REPORT_FUNCTION}
window.probeReported = (async () => {
  let result;
  try {
    result = await (async () => { ${probe} })();
  } catch (error) {
    result = { probeError: String((error && error.stack) || error) };
  }
  await report(${JSON.stringify(report)}, result);
})();
</script>
${head}</head><body>${body}</body></html>`;
}
