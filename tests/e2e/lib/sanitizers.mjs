// Reports of a sanitized build (TAVERIX_SANITIZE=ON). run-e2e.sh points the
// sanitizers' log_path into the folder TAVERIX_E2E_SANITIZER_LOGS, so every
// instrumented program of the run (the app, the bare window, the recorder,
// the fake desktop services) writes its reports there as `report.<pid>`,
// whether the test lets it quit or kills it. The harness fails the test
// during which a report appears; run-e2e.sh fails the run on any report.
// UBSan ignores log_path when it halts at a finding and writes to stderr, so
// the harness also reads the stderr of the programs it started.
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

const STDERR_REPORT =
  /runtime error:|ERROR: (Address|Leak|Thread)Sanitizer|SUMMARY: (Address|Leak|Thread|UndefinedBehavior)Sanitizer/;

// Whether a program's stderr carries a sanitizer's report.
export function hasSanitizerReport(stderr) {
  return STDERR_REPORT.test(stderr);
}

// Throws with the text of every new report, if there is one: the files in
// the folder, and `outputs` ([{ name, stderr }]) that carry a report.
export function failOnSanitizerReports(outputs = []) {
  const reports = newSanitizerReports();
  for (const { name, stderr } of outputs)
    if (hasSanitizerReport(stderr)) reports.push({ file: `stderr of ${name}`, text: stderr });
  if (reports.length === 0) return;
  const texts = reports.map(({ file, text }) => `--- ${file} ---\n${text}`);
  throw new Error(`sanitizer report(s) from the programs under test:\n${texts.join('\n')}`);
}
