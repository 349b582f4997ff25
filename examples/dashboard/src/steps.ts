// The page's set-up as named steps: each one's result (or the app's refusal
// text) is kept for the report the page sends when it is ready, and told in
// the page's log.

/** How a line of the page's log looks: a step that worked, one that failed, or something the user did. */
export type LogKind = "ok" | "failed" | "event";

/** Adds a line to the page's log. */
export type Say = (text: string, kind?: LogKind) => void;

export type StepResult = { ok: true; detail: unknown } | { ok: false; error: string };

/** A step's detail as the log shows it: text as it is, anything else as JSON. */
export function describe(detail: unknown): string {
  return typeof detail === "string" ? detail : String(JSON.stringify(detail));
}

export class Steps {
  /** Each step's result, by name, in the order they ran. */
  readonly results: Record<string, StepResult> = {};
  readonly #say: Say;

  constructor(say: Say) {
    this.#say = say;
  }

  /**
   * Runs one step. What it resolves with is its detail (null for nothing); a
   * rejection fails the step, not the page: a refused call rejects with the
   * app's error text, which the result keeps.
   */
  async run(name: string, work: () => unknown): Promise<void> {
    try {
      const detail = await work();
      this.results[name] = { ok: true, detail: detail === undefined ? null : detail };
      this.#say(`${name}: ${describe(detail)}`);
    } catch (reason: unknown) {
      this.results[name] = { ok: false, error: String(reason) };
      this.#say(`${name} failed: ${String(reason)}`, "failed");
    }
  }

  /** Whether every step so far worked. */
  get ok(): boolean {
    return Object.values(this.results).every((result) => result.ok);
  }
}
