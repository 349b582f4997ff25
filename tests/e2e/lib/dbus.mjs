// The test's session bus as a tray host sees it: method calls and property
// reads through `gdbus call`, whose answers (GVariant text) are parsed into
// plain values: tuples and arrays as arrays, dictionaries as objects,
// variants as what they hold, byte strings as arrays of numbers.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Calls `method` ("interface.Method") on `dest` at `path`; each argument is
// GVariant text, e.g. "'clicked'" or '<int32 0>'. Resolves with the reply's
// values (an array).
export async function busCall(dest, path, method, ...args) {
  const { stdout } = await run(
    'gdbus', ['call', '--session', '--dest', dest, '--object-path', path, '--method', method, '--', ...args],
    { env: process.env, timeout: 15000 });
  return parseGVariant(stdout.trim());
}

export async function busNames() {
  const [names] = await busCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames');
  return names;
}

// The unique names of the connections of process `pid`.
export async function connectionsOf(pid) {
  const out = [];
  for (const name of await busNames()) {
    if (!name.startsWith(':')) continue;
    const [owner] = await busCall('org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.GetConnectionUnixProcessID', `'${name}'`).catch(() => [null]);
    if (owner === pid) out.push(name);
  }
  return out;
}

// The text of `gdbus introspect --recurse` from the root of `dest`.
export async function introspectAll(dest) {
  const { stdout } = await run('gdbus', ['introspect', '--session', '--dest', dest, '--object-path', '/', '--recurse'],
    { env: process.env, timeout: 15000 });
  return stdout;
}

export async function getAll(dest, path, iface) {
  const [properties] = await busCall(dest, path, 'org.freedesktop.DBus.Properties.GetAll', `'${iface}'`);
  return properties;
}

const TYPE_WORDS = new Set([
  'boolean', 'byte', 'int16', 'uint16', 'int32', 'uint32', 'handle', 'int64', 'uint64', 'double',
  'string', 'objectpath', 'signature',
]);
const ESCAPES = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', a: '\x07', '\\': '\\', "'": "'", '"': '"' };

// GVariant text format (as g_variant_print writes it, type annotations
// included) to a JavaScript value.
export function parseGVariant(text) {
  let i = 0;
  const fail = (what) => { throw new Error(`GVariant text: ${what} at ${i}: ${text.slice(i, i + 40)}`); };
  const space = () => { while (i < text.length && /\s/.test(text[i])) i++; };
  const eat = (c) => {
    space();
    if (text[i] !== c) fail(`expected ${c}`);
    i++;
  };
  const peek = () => { space(); return text[i]; };

  function string() {
    const quote = text[i++];
    let out = '';
    while (text[i] !== quote) {
      if (i >= text.length) fail('unterminated string');
      let c = text[i++];
      if (c === '\\') {
        c = text[i++];
        if (c === 'u' || c === 'U') {
          const n = c === 'u' ? 4 : 8;
          out += String.fromCodePoint(parseInt(text.slice(i, i + n), 16));
          i += n;
          continue;
        }
        if (/[0-7]/.test(c)) {
          let octal = c;
          while (octal.length < 3 && /[0-7]/.test(text[i])) octal += text[i++];
          out += String.fromCharCode(parseInt(octal, 8));
          continue;
        }
        c = ESCAPES[c] ?? c;
      }
      out += c;
    }
    i++;
    return out;
  }

  // Items up to `close`, separated by commas (a trailing one allowed).
  function sequence(close, item) {
    const items = [];
    while (peek() !== close) {
      items.push(item());
      if (peek() === ',') i++;
      else if (peek() !== close) fail(`expected , or ${close}`);
    }
    i++;
    return items;
  }

  function value() {
    const c = peek();
    if (c === '(') { i++; return sequence(')', value); }
    if (c === '[') { i++; return sequence(']', value); }
    if (c === '<') { i++; const inner = value(); eat('>'); return inner; }
    if (c === '{') {
      i++;
      return Object.fromEntries(sequence('}', () => {
        const key = value();
        eat(':');
        return [key, value()];
      }));
    }
    if (c === "'" || c === '"') return string();
    if (c === '@') {
      // A type annotation: the type string, then the value.
      while (i < text.length && !/\s/.test(text[i])) i++;
      return value();
    }
    if (c === 'b' && (text[i + 1] === "'" || text[i + 1] === '"')) {
      i++;
      return [...Buffer.from(string(), 'latin1'), 0];
    }
    const word = /^[A-Za-z_][A-Za-z_0-9]*/.exec(text.slice(i));
    if (word) {
      i += word[0].length;
      if (word[0] === 'true') return true;
      if (word[0] === 'false') return false;
      if (word[0] === 'nothing') return null;
      if (TYPE_WORDS.has(word[0])) return value();
      fail(`unknown word ${word[0]}`);
    }
    const number = /^-?(0x[0-9a-fA-F]+|\d+(\.\d+)?([eE][-+]?\d+)?|inf|nan)/.exec(text.slice(i));
    if (!number) fail('unexpected text');
    i += number[0].length;
    return Number(number[0]);
  }

  const out = value();
  space();
  if (i !== text.length) fail('text after the value');
  return out;
}
