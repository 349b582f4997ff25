// The unread count on the app's icon in the dock, through the standard
// Badging API (navigator.setAppBadge, which the app provides in its pages).
// The badge is the app's and stays when the page reloads, so the count the
// page last set is kept in sessionStorage, which lasts as long.

/** The part of the Badging API the page uses (`navigator` in the app). */
export interface BadgeApi {
  setAppBadge(contents?: number): Promise<void>;
  clearAppBadge(): Promise<void>;
}

/** Where the count is kept across a reload (`sessionStorage` in the page). */
export interface CountStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const BADGE_KEY = "taverix-demo-badge";

export class UnreadBadge {
  /** The count the app has. */
  unread: number;
  /** The count the page last asked for: a click made while one is on its way counts from there. */
  asked: number;
  readonly #api: BadgeApi;
  readonly #store: CountStore;

  constructor(api: BadgeApi, store: CountStore) {
    this.#api = api;
    this.#store = store;
    const kept = Number(store.getItem(BADGE_KEY));
    this.unread = Number.isSafeInteger(kept) && kept > 0 ? kept : 0;
    this.asked = this.unread;
  }

  /**
   * Asks the app for `count` (0 clears the badge). Once the app has it (the
   * promise resolves then) it is the page's count too; a refusal leaves both
   * as they were, and rejects.
   */
  async set(count: number): Promise<number> {
    this.asked = count;
    try {
      await (count === 0 ? this.#api.clearAppBadge() : this.#api.setAppBadge(count));
    } catch (reason: unknown) {
      this.asked = this.unread;
      throw reason;
    }
    this.unread = count;
    this.#store.setItem(BADGE_KEY, String(count));
    return count;
  }

  /** One more than the page last asked for. */
  add(): Promise<number> {
    return this.set(this.asked + 1);
  }

  clear(): Promise<number> {
    return this.set(0);
  }
}
