#!/usr/bin/env node
// Serves the built page (web/dist) on http://127.0.0.1:8080 for browser play and tests:
// content types by extension, single byte ranges, 404 "not found", nothing outside the root.
//
//   node tools/serve.mjs [--root DIR] [--port N]
import { createServer } from 'node:http';
import { open, stat } from 'node:fs/promises';
import { dirname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript',
  css: 'text/css',
  json: 'application/json',
  wasm: 'application/wasm',
  png: 'image/png',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  mp3: 'audio/mpeg',
  woff: 'font/woff',
  woff2: 'font/woff2',
};

export function contentType(path) {
  const last = path.split('/').pop() ?? '';
  const dot = last.lastIndexOf('.');
  if (dot <= 0) return 'application/octet-stream';
  return TYPES[last.slice(dot + 1)] ?? 'application/octet-stream';
}

/** Reads an unsigned decimal with an optional "+"; anything else gives undefined. */
function readNumber(text) {
  const digits = text.startsWith('+') ? text.slice(1) : text;
  if (!/^[0-9]+$/.test(digits)) return undefined;
  const n = BigInt(digits);
  return n >= 1n << 64n ? undefined : n;
}

/** The byte span a "range" header asks for in a file of size bytes, or null for the whole file. */
export function parseRange(value, size) {
  if (typeof value !== 'string' || value.length < 6 || !value.startsWith('bytes=')) return null;
  if (!/^[\x20-\x7e\t]*$/.test(value) || size < 1) return null;
  const rest = value.slice(6);
  const dash = rest.indexOf('-');
  const startText = dash < 0 ? rest : rest.slice(0, dash);
  const endText = dash < 0 ? '' : rest.slice(dash + 1);
  const last = BigInt(size - 1);
  let start = readNumber(startText) ?? 0n;
  if (start > last) start = last;
  let end = last;
  const e = endText === '' ? undefined : readNumber(endText);
  if (e !== undefined && e < last) end = e;
  if (end < start) end = start;
  return { start: Number(start), end: Number(end) };
}

/** Maps a request path to a file below root, or null when it would leave the root. */
export function resolvePath(root, urlPath) {
  let p = urlPath.split('?')[0].split('#')[0];
  try {
    p = decodeURIComponent(p);
  } catch {
    return null;
  }
  const parts = p.split(/[/\\]+/).filter((c) => c !== '' && c !== '.');
  if (parts.some((c) => c === '..' || c.includes('\0'))) return null;
  if (parts.length === 0) parts.push('index.html');
  const full = resolve(root, ...parts);
  if (full !== root && !full.startsWith(root + sep)) return null;
  return full;
}

export function makeServer(root) {
  const base = resolve(root);
  return createServer(async (req, res) => {
    const notFound = () => {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
    };
    const file = resolvePath(base, req.url ?? '/');
    if (!file) return notFound();
    let info;
    try {
      info = await stat(file);
    } catch {
      return notFound();
    }
    if (!info.isFile()) return notFound();
    const size = info.size;
    const headers = {
      'content-type': contentType(file),
      'accept-ranges': 'bytes',
      'access-control-allow-origin': '*',
    };
    const range = parseRange(req.headers.range, size);
    const { start, end } = range ?? { start: 0, end: size - 1 };
    if (range) {
      headers['content-range'] = `bytes ${start}-${end}/${size}`;
      res.writeHead(206, { ...headers, 'content-length': end - start + 1 });
    } else {
      res.writeHead(200, { ...headers, 'content-length': size });
    }
    if (req.method === 'HEAD' || size === 0) return res.end();
    const fh = await open(file, 'r');
    const stream = fh.createReadStream({ start, end });
    stream.on('close', () => fh.close().catch(() => {}));
    stream.on('error', () => res.destroy());
    stream.pipe(res);
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const opt = (name, dflt) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : dflt;
  };
  const here = dirname(fileURLToPath(import.meta.url));
  const root = resolve(opt('--root', join(here, '..', 'web', 'dist')));
  const port = Number(opt('--port', process.env.PORT ?? 8080));
  const server = makeServer(root);
  server.listen(port, '127.0.0.1', () => {
    console.log(`Korvalle is served at http://127.0.0.1:${server.address().port}/ (from ${root})`);
  });
}
