import { describe, expect, it } from 'vitest';
// @ts-expect-error plain JavaScript module without type declarations
import { contentType, parseRange, resolvePath } from '../../tools/serve.mjs';

describe('static server', () => {
  it.each([
    ['index.html', 'text/html; charset=utf-8'],
    ['static/index-abc.js', 'text/javascript'],
    ['static/a.css', 'text/css'],
    ['assets/manifest.json', 'application/json'],
    ['static/korvalle_game-x.wasm', 'application/wasm'],
    ['assets/squid.webp', 'image/webp'],
    ['assets/an_fight.mp3', 'audio/mpeg'],
    ['assets/an_fight.MP3', 'application/octet-stream'],
    ['static/f.woff2', 'font/woff2'],
    ['static/f.woff', 'font/woff'],
    ['.hidden', 'application/octet-stream'],
    ['README', 'application/octet-stream'],
  ])('%s is %s', (p, t) => {
    expect(contentType(p)).toBe(t);
  });

  it.each([
    ['bytes=0-', { start: 0, end: 999 }],
    ['bytes=10-5', { start: 10, end: 10 }],
    ['bytes=abc', { start: 0, end: 999 }],
    ['bytes=-500', { start: 0, end: 500 }],
    ['bytes=0-1,5-6', { start: 0, end: 999 }],
    ['bytes=5000-', { start: 999, end: 999 }],
    ['bytes=0-99', { start: 0, end: 99 }],
    ['bytes=+7-+9', { start: 7, end: 9 }],
    ['items=0-5', null],
    ['bytes', null],
    [undefined, null],
  ])('range %j on 1000 bytes -> %j', (value, span) => {
    expect(parseRange(value, 1000)).toEqual(span);
  });

  it.each([
    ['/', '/srv/index.html'],
    ['', '/srv/index.html'],
    ['//assets//manifest.json?v=1', '/srv/assets/manifest.json'],
    ['/assets/./a.webp', '/srv/assets/a.webp'],
    ['/../etc/passwd', null],
    ['/%2e%2e/etc/passwd', null],
    ['/assets/..%2f..%2fetc', null],
    ['/%zz', null],
  ])('%s -> %s', (url, file) => {
    expect(resolvePath('/srv', url)).toBe(file);
  });
});
