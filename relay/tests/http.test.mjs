// The page over HTTP from korvalle-server: types, caching, ranges, compression, downloads,
// health and metrics, and paths that must never leave the page's folder.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { connect } from 'node:net';
import { gunzipSync, gzipSync } from 'node:zlib';
import { mkdtempSync, mkdirSync, writeFileSync, symlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './harness.mjs';

/** A raw GET whose path Node leaves exactly as written. */
function get(port, path, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path, method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

const SECRET = 'the-secret-outside-the-page';
let top, srv, port;
const music = Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 251));

before(async () => {
  top = mkdtempSync(join(tmpdir(), 'relay-http-'));
  const page = join(top, 'dist');
  for (const d of ['static', 'assets']) mkdirSync(join(page, d), { recursive: true });
  mkdirSync(join(top, 'downloads'));
  mkdirSync(join(top, 'dist-old'));
  writeFileSync(join(page, 'index.html'), '<!doctype html><title>Korvalle</title>' + '<p>seabed</p>'.repeat(200));
  writeFileSync(join(page, 'static/index-AbC123.js'), 'console.log("hi");\n'.repeat(300));
  writeFileSync(join(page, 'static/korvalle_game_bg-x1.wasm'), Buffer.alloc(5000, 7));
  writeFileSync(join(page, 'static/index-Pre999.css'), 'body{color:red}\n'.repeat(200));
  writeFileSync(join(page, 'static/index-Pre999.css.gz'), gzipSync('precompressed!'));
  writeFileSync(join(page, 'assets/manifest.json'), JSON.stringify({ a: 'b'.repeat(3000) }));
  writeFileSync(join(page, 'assets/music_reef.mp3'), music);
  writeFileSync(join(page, 'assets/LOUD.MP3'), 'x');
  writeFileSync(join(page, 'assets/bg_reef.webp'), Buffer.alloc(3000, 1));
  writeFileSync(join(page, '.env'), SECRET);
  writeFileSync(join(top, 'secret.txt'), SECRET);
  writeFileSync(join(top, 'dist-old/secret.txt'), SECRET);
  symlinkSync(join(top, 'secret.txt'), join(page, 'assets/escape.json'));
  symlinkSync(join(top, 'dist-old'), join(page, 'old'));
  writeFileSync(join(top, 'downloads/korvalle-linux-x86_64.tar.gz'), Buffer.alloc(2048, 3));
  srv = await startServer(['--static', page, '--downloads', join(top, 'downloads')]);
  port = srv.port;
});

after(async () => {
  await srv?.stop();
  rmSync(top, { recursive: true, force: true });
});

describe('page over HTTP', () => {
  test('content types, caching and security headers by kind of file', async () => {
    const rows = [
      ['/', 200, 'text/html; charset=utf-8', 'no-cache'],
      ['/index.html', 200, 'text/html; charset=utf-8', 'no-cache'],
      ['/assets/manifest.json?v=9', 200, 'application/json', 'no-cache'],
      ['//assets//manifest.json', 200, 'application/json', 'no-cache'],
      ['/static/index-AbC123.js', 200, 'text/javascript', 'public, max-age=31536000, immutable'],
      ['/static/korvalle_game_bg-x1.wasm', 200, 'application/wasm', 'public, max-age=31536000, immutable'],
      ['/assets/music_reef.mp3', 200, 'audio/mpeg', 'public, max-age=3600'],
      ['/assets/bg_reef.webp', 200, 'image/webp', 'public, max-age=3600'],
      ['/assets/LOUD.MP3', 200, 'application/octet-stream', 'public, max-age=3600'],
    ];
    for (const [path, status, type, cache] of rows) {
      const r = await get(port, path);
      assert.equal(r.status, status, path);
      assert.equal(r.headers['content-type'], type, path);
      assert.equal(r.headers['cache-control'], cache, path);
      assert.equal(r.headers['x-content-type-options'], 'nosniff', path);
      assert.equal(r.headers['x-frame-options'], 'DENY', path);
      assert.equal(r.headers['referrer-policy'], 'no-referrer', path);
      assert.match(r.headers['content-security-policy'], /script-src 'self' 'wasm-unsafe-eval'[^;]*; connect-src 'self';/, path);
    }
    const wasm = await get(port, '/static/korvalle_game_bg-x1.wasm');
    assert.equal(wasm.headers['content-length'], '5000');
  });

  test('directories, missing files and other methods', async () => {
    for (const path of ['/assets', '/static/', '/nothing.js', '/download/', '/download/missing.zip']) {
      const r = await get(port, path);
      assert.equal(r.status, 404, path);
      assert.equal(r.body.toString(), 'not found', path);
    }
    assert.equal((await get(port, '/index.html', {}, 'POST')).status, 405);
    assert.equal((await get(port, '/live')).status, 426);
    const head = await get(port, '/static/index-AbC123.js', {}, 'HEAD');
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    assert.equal(head.headers['content-length'], String('console.log("hi");\n'.length * 300));
  });

  test('single byte ranges', async () => {
    const rows = [
      ['bytes=0-', 206, 'bytes 0-999/1000', 0, 999],
      ['bytes=10-19', 206, 'bytes 10-19/1000', 10, 19],
      ['bytes=-100', 206, 'bytes 900-999/1000', 900, 999],
      ['bytes=990-5000', 206, 'bytes 990-999/1000', 990, 999],
      ['bytes=1000-', 416, 'bytes */1000'],
      ['bytes=0-1,5-6', 200],
      ['items=0-5', 200],
      ['bytes=10-5', 200],
    ];
    for (const [range, status, contentRange, first, last] of rows) {
      const r = await get(port, '/assets/music_reef.mp3', { range });
      assert.equal(r.status, status, range);
      assert.equal(r.headers['accept-ranges'], 'bytes');
      if (contentRange) assert.equal(r.headers['content-range'], contentRange, range);
      if (status === 206) assert.deepEqual(r.body, music.subarray(first, last + 1), range);
      if (status === 200) assert.deepEqual(r.body, music, range);
    }
  });

  test('gzip where it pays, precompressed files first, revalidation by ETag', async () => {
    const html = await get(port, '/index.html', { 'accept-encoding': 'gzip, br' });
    assert.equal(html.headers['content-encoding'], 'gzip');
    assert.equal(html.headers.vary, 'Accept-Encoding');
    assert.ok(html.body.length < 200, `compressed to ${html.body.length} bytes`);
    assert.match(gunzipSync(html.body).toString(), /^<!doctype html>/);

    const plain = await get(port, '/index.html');
    assert.equal(plain.headers['content-encoding'], undefined);

    const pre = await get(port, '/static/index-Pre999.css', { 'accept-encoding': 'gzip' });
    assert.equal(pre.headers['content-encoding'], 'gzip');
    assert.equal(pre.headers['content-type'], 'text/css');
    assert.equal(gunzipSync(pre.body).toString(), 'precompressed!');

    const webp = await get(port, '/assets/bg_reef.webp', { 'accept-encoding': 'gzip' });
    assert.equal(webp.headers['content-encoding'], undefined, 'pictures are sent as they are');

    const ranged = await get(port, '/index.html', { 'accept-encoding': 'gzip', range: 'bytes=0-9' });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.headers['content-encoding'], undefined);

    for (const headers of [{}, { 'accept-encoding': 'gzip' }]) {
      const first = await get(port, '/assets/manifest.json', headers);
      assert.ok(first.headers.etag);
      const again = await get(port, '/assets/manifest.json', { ...headers, 'if-none-match': first.headers.etag });
      assert.equal(again.status, 304);
      assert.equal(again.body.length, 0);
    }
  });

  test('hostile paths never leave the page folder', async () => {
    const hostile = [
      '/../secret.txt', '/static/../../secret.txt', '/%2e%2e/secret.txt', '/%2E%2E%2Fsecret.txt',
      '/..%2fsecret.txt', '/..\\secret.txt', '/%5c..%5csecret.txt', '/assets/escape.json',
      '/old/secret.txt', '/.env', '/./.env', '/%2eenv', '/index.html%00.png', '/download/../../secret.txt',
      '/download/..%2f..%2fsecret.txt', '/static/%2e%2e/%2e%2e/dist-old/secret.txt',
    ];
    for (const path of hostile) {
      const r = await get(port, path);
      assert.equal(r.status, 404, path);
      assert.ok(!r.body.toString().includes(SECRET), path);
    }
  });

  test('downloads, health and metrics', async () => {
    const dl = await get(port, '/download/korvalle-linux-x86_64.tar.gz');
    assert.equal(dl.status, 200);
    assert.equal(dl.body.length, 2048);
    assert.equal(dl.headers['content-disposition'], 'attachment; filename="korvalle-linux-x86_64.tar.gz"');
    assert.equal((await get(port, '/download/korvalle-windows-x86_64.zip')).status, 404);
    const health = await get(port, '/healthz');
    assert.equal(health.status, 200);
    assert.equal(health.body.toString(), 'ok\n');
    const m = await get(port, '/metrics');
    assert.match(m.headers['content-type'], /^text\/plain; version=0\.0\.4/);
    for (const name of ['connections', 'live_connections', 'rooms', 'messages_in_total', 'bytes_out_total'])
      assert.match(m.body.toString(), new RegExp(`^korvalle_${name} \\d+$`, 'm'), name);
    assert.match(m.body.toString(), /^korvalle_refusals_total\{reason="slow_reader"\} 0$/m);
    for (const name of ['accept_errors_total', 'tls_handshake_failures_total', 'live_handshake_failures_total',
      'malformed_http_total', 'log_lines_dropped_total', 'queued_bytes'])
      assert.match(m.body.toString(), new RegExp(`^korvalle_${name} \\d+$`, 'm'), name);
    for (const reason of ['forged', 'origin', 'joins', 'stalled', 'memory'])
      assert.match(m.body.toString(), new RegExp(`^korvalle_refusals_total\\{reason="${reason}"\\} \\d+$`, 'm'), reason);
  });

  test('oversized or broken requests are answered 400, 413 or 431 and drop that connection only', async () => {
    const before = (await srv.metrics()).malformed_http_total;
    const cases = [
      [`GET / HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(20000)}\r\n\r\n`, 431],
      [`GET /${'a'.repeat(20000)} HTTP/1.1\r\nHost: x\r\n\r\n`, 431],
      ['NOT HTTP AT ALL\r\n\r\n', 400],
      [`POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 999999\r\n\r\n${'b'.repeat(20000)}`, 413],
      ['GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n', 400],
      ['POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd', 400],
    ];
    for (const [raw, status] of cases) {
      const answer = await new Promise((resolve) => {
        const sock = connect(port, '127.0.0.1', () => sock.write(raw));
        let got = '';
        sock.on('data', (d) => (got += d));
        sock.on('error', () => {});
        sock.on('close', () => resolve(got));
        setTimeout(() => sock.destroy(), 2000);
      });
      assert.match(answer, new RegExp(`^HTTP/1\\.1 ${status} `), raw.slice(0, 30));
      assert.match(answer, /\r\nConnection: close\r\n/i, raw.slice(0, 30));
    }
    assert.equal((await get(port, '/healthz')).status, 200);
    assert.equal((await srv.metrics()).malformed_http_total - before, cases.length);
  });
});
