// A page's bridge for a test: the package's test double installed on an
// object of the test's own (a stand-in for the page's `window`).

import assert from "node:assert/strict";
import type { TaverixBridge } from "@taverix/desktop-sdk";
import { installFakeBridge, type FakeBridge, type FakeBridgeOptions } from "@taverix/desktop-sdk/testing";

export interface FakePage {
  /** The bridge, as the page gets it. */
  t: TaverixBridge;
  /** The double's controls: its calls, events to emit, notifications sent. */
  fake: FakeBridge;
}

export function fakePage(options?: FakeBridgeOptions): FakePage {
  const window: { __TAVERIX__?: TaverixBridge } = {};
  const fake = installFakeBridge(window, options);
  const t = window.__TAVERIX__;
  assert.ok(t, "the double installed no bridge");
  return { t, fake };
}

/** The calls of one command the page made, by their arguments. */
export function callsOf(fake: FakeBridge, command: string): (Record<string, unknown> | null)[] {
  return fake.calls.filter((call) => call.command === command).map((call) => call.args);
}
