// Test certificates, made fresh with openssl for every test run (no key is
// ever committed): one CA, one leaf certificate that the CA signs for every
// test host name, a self-signed certificate that no one trusts, and a CA
// bundle (the system's bundle plus the test CA) for the app's private mount
// namespace.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';

// Every name the test server answers for with a trusted certificate.
export const TRUSTED_HOSTS = [
  'taverix.com',
  '*.taverix.com',
  'www.taverix.com',
  'eu.taverix.com',
  'app.taverix.com',
  'a.b.c.taverix.com',
  'x.y.taverix.com',
  'evil-taverix.com',
  'eviltaverix.com',
  'taverix.com.evil.example',
  'evil.example',
  'foreign.example',
  'other.example',
  'localhost',
];
export const TRUSTED_IPS = ['127.0.0.1'];

// The names served with a self-signed certificate, so pages there must not
// load: a foreign one, and one under the service's own domain, whose pages
// would otherwise be granted the bridge.
export const UNTRUSTED_HOST = 'untrusted.example';
export const UNTRUSTED_HOSTS = [UNTRUSTED_HOST, 'insecure.taverix.com'];

async function openssl(args, cwd) {
  try {
    await run('openssl', args, { cwd });
  } catch (error) {
    throw new Error(`openssl ${args.join(' ')} failed: ${error.stderr || error.message}`);
  }
}

const EC_KEY = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

export async function makeCertificates(dir) {
  const path = (name) => join(dir, name);

  await openssl(
    ['req', '-x509', ...EC_KEY, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '7',
     '-subj', '/CN=Taverix End-to-End Test CA',
     '-addext', 'basicConstraints=critical,CA:TRUE',
     '-addext', 'keyUsage=critical,keyCertSign,cRLSign'],
    dir);

  const san = [
    ...TRUSTED_HOSTS.map((host) => `DNS:${host}`),
    ...TRUSTED_IPS.map((ip) => `IP:${ip}`),
  ].join(',');
  writeFileSync(
    path('leaf.ext'),
    [
      `subjectAltName=${san}`,
      'basicConstraints=critical,CA:FALSE',
      'keyUsage=critical,digitalSignature',
      'extendedKeyUsage=serverAuth',
      '',
    ].join('\n'));
  await openssl(
    ['req', ...EC_KEY, '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', '/CN=taverix.com'],
    dir);
  await openssl(
    ['x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
     '-out', 'leaf.pem', '-days', '7', '-extfile', 'leaf.ext'],
    dir);

  await openssl(
    ['req', '-x509', ...EC_KEY, '-keyout', 'untrusted.key', '-out', 'untrusted.pem', '-days', '7',
     '-subj', `/CN=${UNTRUSTED_HOST}`,
     '-addext', `subjectAltName=${UNTRUSTED_HOSTS.map((host) => `DNS:${host}`).join(',')}`],
    dir);

  const ca = readFileSync(path('ca.pem'), 'utf8');
  const system = existsSync(SYSTEM_BUNDLE) ? readFileSync(SYSTEM_BUNDLE, 'utf8') : '';
  writeFileSync(path('bundle.pem'), `${system.trimEnd()}\n${ca}`);

  return {
    caPath: path('ca.pem'),
    bundlePath: path('bundle.pem'),
    ca,
    leaf: { cert: readFileSync(path('leaf.pem'), 'utf8'), key: readFileSync(path('leaf.key'), 'utf8') },
    untrusted: {
      cert: readFileSync(path('untrusted.pem'), 'utf8'),
      key: readFileSync(path('untrusted.key'), 'utf8'),
    },
  };
}
