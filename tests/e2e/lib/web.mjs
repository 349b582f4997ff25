// The test web: an HTTPS server that answers for every test host name, a
// plain HTTP server, and a CONNECT proxy in front of both, all on 127.0.0.1.
//
// An app started with https_proxy/http_proxy pointing at the proxy reaches
// https://taverix.com/..., https://a.b.c.taverix.com/..., https://taverix.com:8443/...
// and http://foreign.example/... under their real names. Tests give routes
// by full URL, read every request served, and wait for reports: test pages
// POST JSON of what they observed to /__report/<name> on their own origin.
import { EventEmitter } from 'node:events';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import tls from 'node:tls';

import { UNTRUSTED_HOSTS } from './certs.mjs';

const REPORT_PREFIX = '/__report/';

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// Normalises a route URL: scheme, host (with a port only when it is not the
// scheme's default) and path; the query is ignored.
function routeKey(url) {
  const parsed = new URL(url);
  return `${parsed.protocol}//${parsed.host}${parsed.pathname}`;
}

function waitFor(emitter, event, check, timeoutMs, describe) {
  return new Promise((resolve, reject) => {
    const found = check();
    if (found !== undefined) return resolve(found);
    const onEvent = () => {
      const value = check();
      if (value !== undefined) {
        clearTimeout(timer);
        emitter.off(event, onEvent);
        resolve(value);
      }
    };
    const timer = setTimeout(() => {
      emitter.off(event, onEvent);
      reject(new Error(`timed out after ${timeoutMs} ms waiting for ${describe()}`));
    }, timeoutMs);
    emitter.on(event, onEvent);
  });
}

export class TestWeb extends EventEmitter {
  #routes = new Map();
  #servers = [];
  #sockets = new Set();
  #reports = [];

  // Every request served: { method, url, scheme, host, path, time, headers,
  // at, sentAt, status }. `time` is the wall clock (Date.now()); `at` (its headers
  // read) and `sentAt` (the last byte of the answer handed to the kernel)
  // are performance.now() of this process, for timelines on one clock.
  requests = [];
  // Every CONNECT the proxy forwarded: { target, time, at }.
  connects = [];
  // Every TLS handshake the HTTPS server saw fail: { servername, message }.
  tlsErrors = [];
  // Whether the proxy reaches its upstream (setUplink).
  uplink = true;
  #tunnels = new Set();

  static async start(certs) {
    const web = new TestWeb();
    await web.#start(certs);
    return web;
  }

  async #start(certs) {
    const leaf = tls.createSecureContext(certs.leaf);
    const untrusted = tls.createSecureContext(certs.untrusted);
    const httpsServer = https.createServer(
      {
        ...certs.leaf,
        SNICallback: (name, done) => done(null, UNTRUSTED_HOSTS.includes(name) ? untrusted : leaf),
      },
      (req, res) => this.#serve('https:', req, res));
    httpsServer.on('tlsClientError', (error, socket) => {
      this.tlsErrors.push({ servername: socket.servername || null, message: error.message });
      this.emit('tls-error');
    });
    const httpServer = http.createServer((req, res) => this.#serve('http:', req, res));
    const proxy = http.createServer((req, res) => this.#forwardPlain(req, res));
    proxy.on('connect', (req, client, head) => this.#tunnel(req, client, head));

    for (const server of [httpsServer, httpServer, proxy]) {
      server.on('connection', (socket) => {
        this.#sockets.add(socket);
        socket.on('close', () => this.#sockets.delete(socket));
      });
      this.#servers.push(server);
    }
    this.httpsPort = await listen(httpsServer);
    this.httpPort = await listen(httpServer);
    this.proxyPort = await listen(proxy);
    this.proxyUrl = `http://127.0.0.1:${this.proxyPort}`;
  }

  async close() {
    for (const socket of this.#sockets) socket.destroy();
    await Promise.all(this.#servers.map((server) => new Promise((done) => server.close(done))));
  }

  // The proxy's uplink, as a switch: while down it answers every tunnel with
  // 502 Bad Gateway and cuts the tunnels already open, as a proxy does whose
  // uplink is lost. CONNECTs are still counted.
  setUplink(up) {
    this.uplink = up;
    if (!up) for (const socket of this.#tunnels) socket.destroy();
  }

  // Forgets routes, requests and reports (between tests); the uplink is up.
  reset() {
    this.setUplink(true);
    this.#routes.clear();
    this.#reports = [];
    this.requests = [];
    this.connects = [];
    this.tlsErrors = [];
  }

  // route(url, response): serve `response` at `url` (scheme, host, port and
  // path; the query is ignored). `response` is an HTML string, an object
  // { status = 200, headers = {}, body = '' }, or a function
  // (request, bodyBuffer) => such an object. The object may also say how
  // the body goes out:
  //   drip: { chunkBytes, intervalMs }  in chunks, one every intervalMs
  //   cutAfter: n                       the headers (with the whole body's
  //                                     Content-Length), n bytes of the
  //                                     body, then the connection is cut
  route(url, response) {
    this.#routes.set(routeKey(url), response);
    return this;
  }

  // The oldest report of that name not yet taken, as the parsed JSON.
  waitForReport(name, timeoutMs = 20000) {
    return waitFor(
      this, 'report',
      () => {
        const index = this.#reports.findIndex((report) => report.name === name);
        if (index < 0) return undefined;
        return this.#reports.splice(index, 1)[0].data;
      },
      timeoutMs,
      () => `report "${name}"; requests so far: ${this.describeRequests()}`);
  }

  // Resolves with the report's data, or undefined if none came within timeoutMs.
  async reportWithin(name, timeoutMs) {
    try {
      return await this.waitForReport(name, timeoutMs);
    } catch {
      return undefined;
    }
  }

  // The first request whose URL (without query) equals `url`, or that the
  // predicate accepts.
  waitForRequest(urlOrPredicate, timeoutMs = 20000) {
    const accept = typeof urlOrPredicate === 'function'
      ? urlOrPredicate
      : (request) => request.url === routeKey(urlOrPredicate);
    return waitFor(
      this, 'request', () => this.requests.find(accept), timeoutMs,
      () => `a request for ${urlOrPredicate}; requests so far: ${this.describeRequests()}`);
  }

  describeRequests() {
    if (this.requests.length === 0) return '(none)';
    return this.requests.map((r) => `${r.method} ${r.url}`).join(', ');
  }

  async #serve(scheme, req, res) {
    try {
      // A proxied plain-HTTP request carries an absolute URI.
      const target = /^https?:\/\//.test(req.url)
        ? new URL(req.url)
        : new URL(`${scheme}//${req.headers.host || 'no-host'}${req.url}`);
      const url = `${target.protocol}//${target.host}${target.pathname}`;
      const request = {
        method: req.method,
        url,
        scheme: target.protocol.slice(0, -1),
        host: target.host,
        path: target.pathname,
        query: target.search,
        time: Date.now(),
        at: performance.now(),
        headers: req.headers,
      };
      res.once('finish', () => {
        request.sentAt = performance.now();
        request.status = res.statusCode;
      });
      const body = await readBody(req);
      this.requests.push(request);
      this.emit('request', request);

      if (target.pathname.startsWith(REPORT_PREFIX)) {
        this.#takeReport(decodeURIComponent(target.pathname.slice(REPORT_PREFIX.length)),
                         request, body, res);
        return;
      }

      let response = this.#routes.get(url);
      if (typeof response === 'function') response = await response(request, body);
      if (response === undefined) {
        response = { status: 404, headers: { 'content-type': 'text/plain' }, body: `no route for ${url}\n` };
      } else if (typeof response === 'string') {
        response = { body: response };
      }
      const headers = { 'content-type': 'text/html; charset=utf-8', ...(response.headers || {}) };
      if (response.drip || response.cutAfter !== undefined) {
        await this.#sendInParts(res, response, headers);
        return;
      }
      res.writeHead(response.status || 200, headers);
      res.end(response.body ?? '');
    } catch (error) {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' });
      res.end(`test server error: ${error.stack}\n`);
    }
  }

  // A body sent in chunks (drip) or cut off (cutAfter); see route().
  async #sendInParts(res, response, headers) {
    const body = Buffer.from(response.body ?? '');
    res.writeHead(response.status || 200, { 'content-length': String(body.length), ...headers });
    const end = response.cutAfter ?? body.length;
    const chunkBytes = response.drip?.chunkBytes ?? end;
    const write = (chunk) => new Promise((resolve) => res.write(chunk, resolve));
    for (let at = 0; at < end && !res.destroyed; at += chunkBytes) {
      await write(body.subarray(at, Math.min(at + chunkBytes, end)));
      if (response.drip && at + chunkBytes < end) {
        await new Promise((resolve) => setTimeout(resolve, response.drip.intervalMs));
      }
    }
    if (response.cutAfter !== undefined) res.socket?.destroy();
    else res.end();
  }

  #takeReport(name, request, body, res) {
    const text = body.toString('utf8');
    let data;
    try {
      data = JSON.parse(text);
    } catch {
      data = { unparsedReport: text };
    }
    this.#reports.push({ name, data, origin: `${request.scheme}://${request.host}`, time: request.time });
    res.writeHead(204, {
      'access-control-allow-origin': request.headers.origin || '*',
      'cache-control': 'no-store',
    });
    res.end();
    this.emit('report');
  }

  // CONNECT host:port: whatever the name and port, tunnel to the HTTPS server,
  // which answers for every test name.
  #tunnel(req, client, head) {
    this.connects.push({ target: req.url, time: Date.now(), at: performance.now() });
    this.emit('connect-request');
    if (!this.uplink) {
      client.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
      return;
    }
    this.#tunnels.add(client);
    client.on('close', () => this.#tunnels.delete(client));
    // No Nagle on the leg to the HTTPS server (node's servers already turn it
    // off on the sockets they accept): with it, a TLS client that sends a
    // flight in two writes has the second held until the server's delayed
    // ACK, about 40 ms on every new connection, a stall no direct
    // connection has.
    const upstream = net.connect({ port: this.httpsPort, host: '127.0.0.1', noDelay: true }, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length > 0) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    this.#sockets.add(upstream);
    upstream.on('close', () => this.#sockets.delete(upstream));
    const end = () => {
      upstream.destroy();
      client.destroy();
    };
    upstream.on('error', end);
    client.on('error', end);
  }

  // A plain-HTTP request through the proxy (absolute URI): hand it to the
  // HTTP server unchanged.
  #forwardPlain(req, res) {
    const upstream = http.request(
      { host: '127.0.0.1', port: this.httpPort, method: req.method, path: req.url, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
    upstream.on('error', (error) => {
      if (!res.headersSent) res.writeHead(502, { 'content-type': 'text/plain' });
      res.end(`proxy error: ${error.message}\n`);
    });
    req.pipe(upstream);
  }
}
