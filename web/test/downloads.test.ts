import { afterEach, describe, expect, it, vi } from 'vitest';
import { offeredLinks } from '../src/downloads';

const link = (href: string) => ({ href }) as HTMLAnchorElement;
const LINKS = [
  '/download/korvalle-macos.zip',
  '/download/korvalle-windows-x86_64.zip',
  '/download/korvalle-linux-x86_64.tar.gz',
].map((p) => link('http://127.0.0.1:8080' + p));

describe('the download links', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['every package there', [200, 200, 200], [0, 1, 2]],
    ['only the Linux package', [404, 404, 200], [2]],
    ['none: a server without packages', [404, 404, 404], []],
    ['a request that fails counts as missing', ['error', 200, 'error'], [1]],
  ] as const)('%s', async (_what, answers, shown) => {
    const asked: [string, string | undefined][] = [];
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
      const i = asked.push([url, init?.method]) - 1;
      const a = answers[i];
      return a === 'error' ? Promise.reject(new TypeError('offline')) : Promise.resolve({ ok: a === 200 });
    });
    const there = await offeredLinks(LINKS);
    expect(there).toEqual(shown.map((i) => LINKS[i]));
    expect(asked).toEqual(LINKS.map((l) => [l.href, 'HEAD']));
  });
});
