// https and wss straight from korvalle-server with --cert/--key, on loopback with a
// certificate made for the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { connect } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, client } from './harness.mjs';

function makeCertificate() {
  const dir = mkdtempSync(join(tmpdir(), 'relay-tls-'));
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-keyout',
      join(dir, 'key.pem'),
      '-out',
      join(dir, 'cert.pem'),
      '-days',
      '1',
      '-subj',
      '/CN=localhost',
      '-addext',
      'subjectAltName=IP:127.0.0.1,DNS:localhost',
    ],
    { stdio: 'ignore' },
  );
  return { dir, cert: join(dir, 'cert.pem'), key: join(dir, 'key.pem') };
}

function get(port, path, ca) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path, ca }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('https and wss with a certificate given by flag', async () => {
  const tls = makeCertificate();
  const srv = await startServer(['--cert', tls.cert, '--key', tls.key]);
  try {
    const ca = readFileSync(tls.cert);
    assert.match(srv.log(), /listening on https:\/\//);

    const page = await get(srv.port, '/', ca);
    assert.equal(page.status, 200);
    assert.match(page.body, /Korvalle/);
    assert.equal(page.headers['strict-transport-security'], 'max-age=31536000');

    // Without trusting the certificate the client refuses, as it should.
    await assert.rejects(get(srv.port, '/healthz', undefined));

    // Plain HTTP on the TLS port gets nowhere and harms nothing.
    const plain = await new Promise((resolve) => {
      const s = connect(srv.port, '127.0.0.1', () => s.write('GET / HTTP/1.1\r\nHost: x\r\n\r\n'));
      let got = '';
      s.on('data', (d) => (got += d));
      s.on('error', () => {});
      s.on('close', () => resolve(got));
    });
    assert.ok(!plain.startsWith('HTTP/1.1 200'));

    const base = `wss://127.0.0.1:${srv.port}`;
    const a = client(`${base}/live?room=SAFE`, { ca });
    await a.opened;
    assert.match(a.extensions, /^permessage-deflate/);
    a.join('SAFE');
    assert.equal(await a.next(), '{"k":"joined","n":1,"w":0,"seat":0,"seats":2,"here":[0]}');
    const b = client(`${base}/live?room=SAFE`, { ca });
    await b.opened;
    b.join('SAFE');
    assert.equal(await b.next(), '{"k":"joined","n":2,"w":0,"seat":1,"seats":2,"here":[0,1]}');
    assert.equal(await a.next(), '{"k":"peer","seat":1}');
    const snapshot = JSON.stringify({ k: 'T', u: Array.from({ length: 12 }, (_, i) => ({ id: i, x: i * 100.5 })) });
    a.send(snapshot);
    assert.equal(await b.next(), `{"sender":0,${snapshot.slice(1)}`);
    b.close();
    assert.equal(await a.next(), '{"k":"left","seat":1}');
    a.close();

    const health = await get(srv.port, '/healthz', ca);
    assert.equal(health.status, 200);
  } finally {
    await srv.stop();
    rmSync(tls.dir, { recursive: true, force: true });
  }
});

test('a certificate without its key, or one that does not read, stops the start', async () => {
  const tls = makeCertificate();
  try {
    await assert.rejects(startServer(['--cert', tls.cert]), /--cert and --key go together/);
    await assert.rejects(startServer(['--cert', tls.key, '--key', tls.cert]), /certificate or key/);
  } finally {
    rmSync(tls.dir, { recursive: true, force: true });
  }
});

test('only TLS 1.2 and 1.3 with forward-secret AEAD suites; failed handshakes are counted', async () => {
  const tls = makeCertificate();
  const srv = await startServer(['--cert', tls.cert, '--key', tls.key]);
  const ca = readFileSync(tls.cert);
  const hello = (options) =>
    new Promise((resolve) => {
      const s = tlsConnect({ host: '127.0.0.1', port: srv.port, ca, servername: 'localhost', ...options }, () => {
        const got = { ok: true, version: s.getProtocol(), cipher: s.getCipher().name };
        s.end();
        resolve(got);
      });
      s.on('error', (err) => resolve({ ok: false, error: err.code }));
    });
  try {
    const rows = [
      [{ minVersion: 'TLSv1.3' }, true],
      [{ maxVersion: 'TLSv1.2', ciphers: 'ECDHE-ECDSA-AES128-GCM-SHA256' }, true],
      [{ maxVersion: 'TLSv1.2', ciphers: 'ECDHE-ECDSA-CHACHA20-POLY1305' }, true],
      [{ maxVersion: 'TLSv1.2', ciphers: 'AES256-GCM-SHA384' }, false], // no forward secrecy
      [{ maxVersion: 'TLSv1.2', ciphers: 'AES128-SHA' }, false], // neither
      [{ maxVersion: 'TLSv1.2', ciphers: 'ECDHE-ECDSA-AES128-SHA' }, false], // not AEAD
    ];
    let refused = 0;
    for (const [options, ok] of rows) {
      const got = await hello(options);
      assert.equal(got.ok, ok, `${JSON.stringify(options)}: ${JSON.stringify(got)}`);
      if (!ok) refused++;
    }
    const text = await new Promise((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port: srv.port, path: '/metrics', ca }, (res) => {
        let body = '';
        res.on('data', (d) => (body += d));
        res.on('end', () => resolve(body));
      });
      req.on('error', reject);
      req.end();
    });
    const failures = Number(/^korvalle_tls_handshake_failures_total (\d+)$/m.exec(text)[1]);
    assert.equal(failures, refused);
  } finally {
    await srv.stop();
    rmSync(tls.dir, { recursive: true, force: true });
  }
});
