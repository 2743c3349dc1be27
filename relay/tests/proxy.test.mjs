// Behind a load balancer: the server takes the client's address from the PROXY protocol v2
// header of the proxies named by --proxy-from, and from nobody else. Every per-address limit, the
// log and /metrics' answer go by that address. The headers here are written by hand, as a proxy
// would send them, from loopback addresses standing in for the proxy and for other peers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { connect, isIPv4 } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connect as tlsConnect } from 'node:tls';
import { startServer, client, until } from './harness.mjs';

// The proxy's address: the servers' own requests (harness' metrics()) come from 127.0.0.1.
const PROXY = '127.0.0.2';
const SIGNATURE = Buffer.from([0x0d, 0x0a, 0x0d, 0x0a, 0x00, 0x0d, 0x0a, 0x51, 0x55, 0x49, 0x54, 0x0a]);

/** The bytes of an IPv4 or IPv6 address. */
function addressBytes(address) {
  if (isIPv4(address)) return Buffer.from(address.split('.').map(Number));
  const [head, tail = ''] = address.split('::');
  const words = (s) => (s ? s.split(':').map((w) => parseInt(w, 16)) : []);
  const [h, t] = [words(head), words(tail)];
  const all = [...h, ...Array(8 - h.length - t.length).fill(0), ...t];
  return Buffer.from(all.flatMap((w) => [w >> 8, w & 0xff]));
}

/** A PROXY v2 header naming `address` as the client (TCP over IPv4 or IPv6), or LOCAL without one. */
function proxyHeader(address) {
  if (!address) return Buffer.concat([SIGNATURE, Buffer.from([0x20, 0x00, 0, 0])]);
  const v4 = isIPv4(address);
  const block = Buffer.concat([
    addressBytes(address),
    addressBytes(v4 ? '127.0.0.1' : '::1'),
    Buffer.from([0xc3, 0x50, 0x1f, 0x90]),
  ]);
  return Buffer.concat([SIGNATURE, Buffer.from([0x21, v4 ? 0x11 : 0x21, 0, block.length]), block]);
}

/**
 * Sends `bytes` on a connection from `from` and reads until the server closes it: the HTTP
 * status it answered (0 for none) and everything it sent.
 */
function exchange(port, bytes, { from = '127.0.0.1', end = false } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = connect({ host: '127.0.0.1', port, localAddress: from });
    const timer = setTimeout(() => (socket.destroy(), reject(new Error('the server kept the connection open'))), 15000);
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      const text = Buffer.concat(chunks).toString('latin1');
      resolve({ status: Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1] ?? 0), text });
    });
    socket.write(bytes);
    if (end) socket.end();
  });
}

const get = (path) => Buffer.from(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);

/** WebSocket options for a client that the proxy at `proxy` speaks for, as `address` (LOCAL without). */
function through(port, address, proxy = PROXY) {
  return {
    createConnection: () => {
      const socket = connect({ host: '127.0.0.1', port, localAddress: proxy });
      socket.write(proxyHeader(address));
      return socket;
    },
  };
}

/** Opens /live for the client `address` through the proxy; resolves whether it opened. */
async function opens(port, address) {
  const c = client(`ws://127.0.0.1:${port}/live`, through(port, address));
  const opened = await c.opened.then(
    () => true,
    () => false,
  );
  return { c, opened };
}

test('the client a named proxy names is the one the log shows and the connection limit counts, an IPv6 /64 as one', async () => {
  const srv = await startServer(['--proxy-from', PROXY, '--max-per-address', '2']);
  const held = [];
  try {
    const cases = [
      { same: ['198.51.100.1', '198.51.100.1', '198.51.100.1'], other: '198.51.100.2' },
      { same: ['2001:db8:5:6::1', '2001:db8:5:6:ffff:1:2:3', '2001:db8:5:6::3'], other: '2001:db8:5:7::1' },
    ];
    for (const { same, other } of cases) {
      const [a, b, c] = same;
      for (const address of [a, b]) {
        const r = await opens(srv.port, address);
        held.push(r.c);
        assert.ok(r.opened, `${address}: one of the first two from its address`);
      }
      const third = await opens(srv.port, c);
      held.push(third.c);
      assert.equal(third.opened, false, `${c}: a third from the same address is refused`);
      const another = await opens(srv.port, other);
      held.push(another.c);
      assert.ok(another.opened, `${other}: another address is not held back`);
    }
    const m = await srv.metrics();
    assert.equal(m['refusals_total{reason="per_address"}'], 2);
    // Each line names the client, never the proxy it came through.
    await until(() => /^#\d+ 2001:db8:5:7::1 live open$/m.test(srv.log()), 5000, srv.log);
    for (const address of ['198.51.100.1', '198.51.100.2', '2001:db8:5:6::1', '2001:db8:5:6:ffff:1:2:3']) {
      assert.match(srv.log(), new RegExp(`^#\\d+ ${address.replaceAll('.', '\\.')} live open$`, 'm'), address);
    }
    assert.doesNotMatch(srv.log(), /^#\d+ 127\.0\.0\.2 /m);
  } finally {
    for (const c of held) c.ws.terminate();
    await srv.stop();
  }
});

test('joins a minute are counted per client behind the proxy, an IPv6 /64 as one', async () => {
  const srv = await startServer(['--proxy-from', PROXY, '--max-joins', '3']);
  try {
    const cases = [
      { same: ['192.0.2.10', '192.0.2.10', '192.0.2.10', '192.0.2.10'], other: '192.0.2.11' },
      {
        same: ['2001:db8:9:9::1', '2001:db8:9:9::2', '2001:db8:9:9:1::3', '2001:db8:9:9::4'],
        other: '2001:db8:9:a::1',
      },
    ];
    let room = 0;
    const join = async (address) => {
      const code = `R${room++}`;
      const c = client(`ws://127.0.0.1:${srv.port}/live?room=${code}`, through(srv.port, address));
      await c.opened;
      c.join(code);
      // The first text, or how the connection closed if it closed first.
      const answer = await new Promise((resolve) => {
        c.ws.once('message', (data) => resolve(data.toString()));
        c.closed.then(resolve);
      });
      c.ws.terminate();
      return answer;
    };
    for (const { same, other } of cases) {
      for (const address of same.slice(0, 3)) assert.match(await join(address), /"k":"joined"/, address);
      assert.deepEqual(await join(same[3]), { code: 1013, reason: 'joins' }, `${same[3]}: its address's fourth join`);
      assert.match(await join(other), /"k":"joined"/, `${other}: another address joins`);
    }
  } finally {
    await srv.stop();
  }
});

test('a named proxy must send a valid header first: without one the connection is closed unanswered', async () => {
  const srv = await startServer(['--proxy-from', PROXY]);
  try {
    const header = proxyHeader('203.0.113.7');
    const broken = Buffer.from(header);
    broken[5] = 0x0c;
    const overLong = Buffer.from(header);
    overLong.writeUInt16BE(0xffff, 14);
    const cases = [
      { name: 'no header', bytes: get('/healthz') },
      {
        name: 'a version 1 line',
        bytes: Buffer.concat([Buffer.from('PROXY TCP4 203.0.113.7 127.0.0.1 50000 8080\r\n'), get('/healthz')]),
      },
      { name: 'a wrong signature', bytes: Buffer.concat([broken, get('/healthz')]) },
      { name: 'an over-long header', bytes: Buffer.concat([overLong, get('/healthz')]) },
      { name: 'a truncated header', bytes: header.subarray(0, 20), end: true },
      { name: 'nothing at all', bytes: Buffer.alloc(0), end: true },
    ];
    for (const c of cases) {
      const answer = await exchange(srv.port, c.bytes, { from: PROXY, end: c.end });
      assert.deepEqual(answer, { status: 0, text: '' }, c.name);
    }
    await until(
      async () => (await srv.metrics())['refusals_total{reason="proxy"}'] === cases.length,
      5000,
      () => 'refusals counted as proxy',
    );
    assert.doesNotMatch(srv.log(), /203\.0\.113\.7/);
    // The proxy's own health check (LOCAL) and a client it names are served.
    for (const named of [undefined, '203.0.113.7']) {
      const answer = await exchange(srv.port, Buffer.concat([proxyHeader(named), get('/healthz')]), { from: PROXY });
      assert.equal(answer.status, 200, `${named ?? 'LOCAL'}: ${answer.text}`);
      assert.match(answer.text, /\r\n\r\nok\n$/);
    }
  } finally {
    await srv.stop();
  }
});

test('a header from a peer that is not a named proxy is not believed', async () => {
  const srv = await startServer(['--proxy-from', '127.0.0.9', '--max-per-address', '1']);
  const held = [];
  try {
    // Each step from an address of its own: one connection per address is all this server allows.
    const claimed = await exchange(srv.port, Buffer.concat([proxyHeader('203.0.113.7'), get('/healthz')]), {
      from: '127.0.0.4',
    });
    assert.equal(claimed.status, 400, claimed.text);
    // A named proxy's header is believed, the peer's own requests are served as ever.
    const named = await exchange(srv.port, Buffer.concat([proxyHeader('203.0.113.8'), get('/healthz')]), {
      from: '127.0.0.9',
    });
    assert.equal(named.status, 200, named.text);
    assert.equal((await exchange(srv.port, get('/healthz'), { from: '127.0.0.5' })).status, 200);
    // The peer that claimed another address is counted as itself: holding one connection of its
    // own, it gets no second one by claiming to be someone else.
    const own = client(`ws://127.0.0.1:${srv.port}/live`, { localAddress: '127.0.0.3' });
    held.push(own);
    await own.opened;
    const pretending = await exchange(srv.port, Buffer.concat([proxyHeader('203.0.113.9'), get('/healthz')]), {
      from: '127.0.0.3',
    });
    assert.deepEqual(pretending, { status: 0, text: '' });
    assert.equal((await srv.metrics())['refusals_total{reason="per_address"}'], 1);
    assert.doesNotMatch(srv.log(), /203\.0\.113\.[79]/);
  } finally {
    for (const c of held) c.ws.terminate();
    await srv.stop();
  }
});

test('/metrics answers loopback and --metrics-from only, judged by the client a proxy names', async () => {
  const srv = await startServer(['--proxy-from', PROXY, '--metrics-from', '198.51.100.0/24, 2001:db8:7::/48']);
  try {
    const viaProxy = (address, path) =>
      exchange(srv.port, Buffer.concat([proxyHeader(address), get(path)]), { from: PROXY });
    const cases = [
      { name: 'this machine', answer: () => exchange(srv.port, get('/metrics')), status: 200 },
      {
        name: 'another loopback address',
        answer: () => exchange(srv.port, get('/metrics'), { from: '127.0.0.5' }),
        status: 200,
      },
      { name: 'the proxy itself (LOCAL)', answer: () => viaProxy(undefined, '/metrics'), status: 200 },
      { name: 'a listed network', answer: () => viaProxy('198.51.100.20', '/metrics'), status: 200 },
      { name: 'a listed IPv6 network', answer: () => viaProxy('2001:db8:7:1::5', '/metrics'), status: 200 },
      { name: 'loopback named by the proxy', answer: () => viaProxy('127.0.0.1', '/metrics'), status: 200 },
      { name: 'anyone else through the proxy', answer: () => viaProxy('203.0.113.7', '/metrics'), status: 403 },
      { name: 'another IPv6 network', answer: () => viaProxy('2001:db8:8::5', '/metrics'), status: 403 },
      { name: 'anyone else, another path', answer: () => viaProxy('203.0.113.7', '/healthz'), status: 200 },
    ];
    for (const c of cases) {
      const { status, text } = await c.answer();
      assert.equal(status, c.status, `${c.name}: ${text.slice(0, 200)}`);
      if (c.status === 200 && c.name !== 'anyone else, another path')
        assert.match(text, /^korvalle_connections \d+$/m, c.name);
      if (c.status === 403) assert.doesNotMatch(text, /korvalle_/, c.name);
    }
  } finally {
    await srv.stop();
  }
});

test('behind a proxy that passes TLS through, the header comes first and TLS after it', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'relay-proxy-tls-'));
  const [cert, key] = [join(dir, 'cert.pem'), join(dir, 'key.pem')];
  execFileSync(
    'openssl',
    ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key].concat([
      '-out',
      cert,
      '-days',
      '1',
      '-subj',
      '/CN=localhost',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
    ]),
    { stdio: 'ignore' },
  );
  const srv = await startServer(['--cert', cert, '--key', key, '--proxy-from', PROXY]);
  const ca = readFileSync(cert);
  /** An https request the proxy passes on for `address` (LOCAL without): the status. */
  const through = (address, path) =>
    new Promise((resolve, reject) => {
      const createConnection = () => {
        const socket = connect({ host: '127.0.0.1', port: srv.port, localAddress: PROXY });
        socket.write(proxyHeader(address));
        return tlsConnect({ socket, ca, host: '127.0.0.1' });
      };
      const req = request({ host: '127.0.0.1', port: srv.port, path, ca, createConnection }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      });
      req.on('error', reject);
      req.end();
    });
  try {
    assert.equal(await through(undefined, '/metrics'), 200, 'the proxy itself');
    assert.equal(await through('203.0.113.7', '/metrics'), 403, 'a client it names');
    assert.equal(await through('203.0.113.7', '/healthz'), 200, 'a client it names, another path');
  } finally {
    await srv.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
