// Reports of a sanitized build (TAVERIX_SANITIZE=ON). run-e2e.sh points the
// sanitizers' log_path into the folder TAVERIX_E2E_SANITIZER_LOGS, so every
// instrumented program of the run (the app, the bare window, the recorder,
// the fake desktop services) writes its reports there as `report.<pid>`,
// whether the test lets it quit or kills it. The harness fails the test
// during which a report appears; run-e2e.sh fails the run on any report.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const folder = process.env.TAVERIX_E2E_SANITIZER_LOGS;

// Whether the programs under test are sanitized: they then quit with SIGTERM
// at the end of a test (not SIGKILL), so that the leak check at exit runs.
export const sanitized = Boolean(folder);

const seen = new Set();

// The reports written since the last call: [{ file, text }].
export function newSanitizerReports() {
  if (!folder) return [];
  const reports = [];
  for (const name of readdirSync(folder).sort()) {
    if (seen.has(name)) continue;
    seen.add(name);
    const file = join(folder, name);
    reports.push({ file, text: readFileSync(file, 'utf8') });
  }
  return reports;
}

// Throws with the text of every new report, if there is one.
export function failOnSanitizerReports() {
  const reports = newSanitizerReports();
  if (reports.length === 0) return;
  const texts = reports.map(({ file, text }) => `--- ${file} ---\n${text}`);
  throw new Error(`sanitizer report(s) from the programs under test:\n${texts.join('\n')}`);
}
