// One end-to-end test file's world: test certificates, the test web (HTTPS
// and HTTP servers behind a CONNECT proxy), fresh profiles, the programs
// under test, the notification recorder and the display's helpers; all of it ended
// when the file's tests are done, pass or fail.
//
//   const h = useHarness();
//   test('...', async () => {
//     h.web.route('https://taverix.com/dashboard', probePage({ report: 'dash', probe: '...' }));
//     const app = h.launchApp();
//     const win = await h.x.waitForWindow({ pid: app.pid });
//     const seen = await h.web.waitForReport('dash');
//   });
//
// Environment: TAVERIX_BIN, FLOOR_BIN, NOTIFY_RECORDER, TAVERIX_XCLOSE (set
// by ctest); TAVERIX_E2E_ARTIFACTS (where screenshots go); TAVERIX_E2E_KEEP=1
// keeps the temporary folder (certificates, profiles, logs).
import { after, afterEach, before } from 'node:test';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { killAll, launch, makeProfile, stopAll } from './app.mjs';
import { makeCertificates } from './certs.mjs';
import { startRecorder } from './recorder.mjs';
import { failOnSanitizerReports, sanitized } from './sanitizers.mjs';
import { TestWeb } from './web.mjs';
import { display } from './display.mjs';

export const DASHBOARD_URL = 'https://taverix.com/dashboard';

export class Harness {
  x = display;  // x11.mjs or wayland.mjs, whichever display this run has
  #recorders = new Set();
  #launched = [];  // this test's programs, whose stderr is read for sanitizer reports

  async start() {
    if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
      throw new Error('no DISPLAY or WAYLAND_DISPLAY: run this file through run-e2e.sh');
    }
    this.dir = mkdtempSync(join(tmpdir(), 'taverix-e2e-'));
    mkdirSync(join(this.dir, 'certs'));
    this.certs = await makeCertificates(join(this.dir, 'certs'));
    this.web = await TestWeb.start(this.certs);
    this.artifacts = process.env.TAVERIX_E2E_ARTIFACTS || join(tmpdir(), 'taverix-e2e-artifacts');
    mkdirSync(this.artifacts, { recursive: true });
  }

  // Ends the programs and recorders of one test and forgets its routes. A
  // sanitized build's programs are asked to quit (their leak check runs at
  // exit), and a sanitizer report from any of them fails the test.
  async endTest() {
    await (sanitized ? stopAll() : killAll());
    const recorders = [...this.#recorders];
    await Promise.all(recorders.map((recorder) => recorder.stop()));
    this.#recorders.clear();
    this.web?.reset();
    const launched = this.#launched.splice(0);
    if (sanitized) {
      failOnSanitizerReports([
        ...launched.map(({ name, app }) => ({ name, stderr: app.stderr })),
        ...recorders.map((recorder) => ({ name: 'the notification recorder', stderr: recorder.stderr })),
      ]);
    }
  }

  async close() {
    await this.endTest();
    await this.web?.close();
    if (this.dir && process.env.TAVERIX_E2E_KEEP !== '1') {
      rmSync(this.dir, { recursive: true, force: true });
    } else if (this.dir) {
      console.log(`kept ${this.dir}`);
    }
  }

  profile(name = 'profile') {
    return makeProfile(this.dir, name);
  }

  // Starts `program` with the test CA trusted, through the test proxy, with
  // the given profile (a fresh one if none).
  launch(program, { args = [], profile = this.profile(), env = {} } = {}) {
    const app = launch(program, args, {
      bundlePath: this.certs.bundlePath,
      proxyUrl: this.web.proxyUrl,
      profile,
      env,
    });
    this.#launched.push({ name: `${program} (pid ${app.pid})`, app });
    return app;
  }

  // The app under test; it loads the dashboard by itself.
  launchApp(options) {
    return this.launch(process.env.TAVERIX_BIN, options);
  }

  // Serves `page` at the dashboard URL, starts the app (with `env` added to
  // its environment), and waits for its window and for the page's report
  // `report`. Returns { app, win, seen }.
  async openDashboard(page, { report, profile, env, timeoutMs = 30000 } = {}) {
    this.web.route(DASHBOARD_URL, page);
    const app = this.launchApp({ profile, env });
    const ended = app.exited.then(({ code, signal }) => {
      throw new Error(`the app ended (${signal ?? `status ${code}`}) before its page reported`);
    });
    ended.catch(() => {});
    try {
      const win = await Promise.race([this.x.waitForWindow({ pid: app.pid, timeoutMs }), ended]);
      const seen = report ? await Promise.race([this.web.waitForReport(report, timeoutMs), ended]) : undefined;
      return { app, win, seen };
    } catch (error) {
      error.message += `\n${app.output()}`;
      throw error;
    }
  }

  // The bare window with a web view, loading `url`.
  launchFloor(url, options = {}) {
    return this.launch(process.env.FLOOR_BIN, { ...options, args: [url] });
  }

  async startRecorder(options = {}) {
    const recorder = await startRecorder({ dir: this.dir, ...options });
    this.#recorders.add(recorder);
    const stop = recorder.stop.bind(recorder);
    recorder.stop = async () => {
      this.#recorders.delete(recorder);
      await stop();
    };
    return recorder;
  }

  // A path for a file the developer should be able to look at afterwards.
  artifact(name) {
    return join(this.artifacts, name);
  }
}

// Creates the harness for the test file and hooks it into node's test
// runner: started before the first test, cleaned after each, closed at the end.
export function useHarness() {
  const harness = new Harness();
  before(() => harness.start());
  afterEach(() => harness.endTest());
  after(() => harness.close());
  return harness;
}
