import assert from "node:assert/strict";
import { test } from "node:test";

import { BADGE_KEY, UnreadBadge, type BadgeApi, type CountStore } from "../src/badge.js";

// The Badging API as the app gives it, recording what it was asked; `refuse`
// makes it reject as it does outside the service's main frame.
function badgeApi(): BadgeApi & { asked: (number | "clear")[]; refuse: boolean } {
  const api = {
    asked: [] as (number | "clear")[],
    refuse: false,
    async setAppBadge(contents?: number): Promise<void> {
      if (api.refuse) throw new Error("NotAllowedError");
      api.asked.push(contents ?? 0);
    },
    async clearAppBadge(): Promise<void> {
      if (api.refuse) throw new Error("NotAllowedError");
      api.asked.push("clear");
    },
  };
  return api;
}

function store(initial: Record<string, string> = {}): CountStore & { kept: Record<string, string> } {
  const kept = { ...initial };
  return { kept, getItem: (key) => kept[key] ?? null, setItem: (key, value) => void (kept[key] = value) };
}

test("the badge counts up from none, and clears", async () => {
  const api = badgeApi();
  const kept = store();
  const badge = new UnreadBadge(api, kept);
  assert.equal(badge.unread, 0);
  assert.equal(await badge.add(), 1);
  assert.equal(await badge.add(), 2);
  assert.equal(await badge.clear(), 0);
  assert.deepEqual(api.asked, [1, 2, "clear"]);
  assert.equal(kept.kept[BADGE_KEY], "0");
});

test("the count the page set before a reload is where it goes on from", async () => {
  const api = badgeApi();
  const badge = new UnreadBadge(api, store({ [BADGE_KEY]: "3" }));
  assert.equal(badge.unread, 3);
  assert.equal(await badge.add(), 4);
  assert.equal(new UnreadBadge(api, store({ [BADGE_KEY]: "junk" })).unread, 0);
});

test("two clicks before the app answers the first count two", async () => {
  const badge = new UnreadBadge(badgeApi(), store());
  const first = badge.add();
  const second = badge.add();
  assert.deepEqual(await Promise.all([first, second]), [1, 2]);
  assert.equal(badge.unread, 2);
});

test("a refused badge leaves the count as it was", async () => {
  const api = badgeApi();
  const kept = store({ [BADGE_KEY]: "1" });
  const badge = new UnreadBadge(api, kept);
  api.refuse = true;
  await assert.rejects(badge.add(), /NotAllowedError/);
  assert.equal(badge.unread, 1);
  assert.equal(badge.asked, 1);
  assert.equal(kept.kept[BADGE_KEY], "1");
  api.refuse = false;
  assert.equal(await badge.add(), 2);
});
