// A stand-in for @types/node, for compiling the demo dashboard's tests
// (examples/dashboard/test) where no npm registry is used: Debian 12's
// TypeScript (node-typescript) has no Node.js declarations beside it, and the
// ones Debian's nodejs ships need undici-types, which tsc does not find
// there. tests/js/dashboard.test.js puts this folder at
// node_modules/@types/node of its copy of the demo. It declares only what the
// demo's tests use, with @types/node's own signatures (18 and later), so
// that what compiles here compiles against the real declarations, which a web
// team installs with the demo's package.json. A test that uses more of
// node:test or node:assert adds it here.

declare module "node:test" {
  interface TestContext {
    /** Runs a subtest. */
    test(name?: string, fn?: TestFn): Promise<void>;
  }
  type TestFn = (t: TestContext, done: (result?: any) => void) => any;
  function test(name?: string, fn?: TestFn): Promise<void>;
  function describe(name?: string, fn?: () => void): Promise<void>;
  export { describe, test, test as default, TestContext, TestFn };
}

declare module "node:assert/strict" {
  type AssertPredicate = RegExp | (new () => object) | ((thrown: unknown) => boolean) | object | Error;
  interface Assert {
    (value: unknown, message?: string | Error): asserts value;
    ok(value: unknown, message?: string | Error): asserts value;
    fail(message?: string | Error): never;
    equal<T>(actual: unknown, expected: T, message?: string | Error): asserts actual is T;
    strictEqual<T>(actual: unknown, expected: T, message?: string | Error): asserts actual is T;
    notEqual(actual: unknown, expected: unknown, message?: string | Error): void;
    notStrictEqual(actual: unknown, expected: unknown, message?: string | Error): void;
    deepEqual<T>(actual: unknown, expected: T, message?: string | Error): asserts actual is T;
    deepStrictEqual<T>(actual: unknown, expected: T, message?: string | Error): asserts actual is T;
    notDeepEqual(actual: unknown, expected: unknown, message?: string | Error): void;
    throws(block: () => unknown, error?: AssertPredicate, message?: string | Error): void;
    rejects(block: (() => Promise<unknown>) | Promise<unknown>, error?: AssertPredicate, message?: string | Error): Promise<void>;
    match(value: string, regExp: RegExp, message?: string | Error): void;
  }
  const assert: Assert;
  export = assert;
}
