import { describe, expect, it } from 'vitest';
import { assetUrl, isDesktopHost, keysWithExt, resolveTheme, THEMES, themeOf, type Manifest } from '../src/assets';

const m: Manifest = {
  squid: { file: 'squid.webp', v: '70963e27', frames: 1, w: 256, h: 256 },
  an_fight: { file: 'an_fight.mp3', v: '69c2f5c6' },
  bare: { file: 'bare.webp' },
  music_title: { file: 'music_title.mp3', v: '00000000' },
};

describe('asset address', () => {
  it.each([
    ['squid', '/assets/squid.webp?v=70963e27'],
    ['an_fight', '/assets/an_fight.mp3?v=69c2f5c6'],
    ['bare', '/assets/bare.webp'],
    ['missing', ''],
    ['toString', ''],
    ['', ''],
  ])('%s -> %s', (key, url) => {
    expect(assetUrl(key, m)).toBe(url);
  });

  it('lists keys by file extension in manifest order', () => {
    expect(keysWithExt('.webp', m)).toEqual(['squid', 'bare']);
    expect(keysWithExt('.mp3', m)).toEqual(['an_fight', 'music_title']);
  });
});

describe('arenas', () => {
  it('has the eight arenas with their labels and music, in order', () => {
    expect(THEMES.map((t) => [t.key, t.label, t.music])).toEqual([
      ['reef', 'Coral Reef', 'music_battle'],
      ['wreck', 'Shipwreck', 'music_battle'],
      ['trench', 'Deep Trench', 'music_battle'],
      ['vent', 'Volcanic Vents', 'music_boss'],
      ['kelp', 'Kelp Forest', 'music_kelp'],
      ['ice', 'Frozen Shelf', 'music_ice'],
      ['atlantis', 'Sunken City', 'music_atlantis'],
      ['toxic', 'Oil Spill', 'music_toxic'],
    ]);
    expect(themeOf('random')).toBeUndefined();
  });

  it('replaces "random" by a uniformly drawn arena and keeps concrete ones', () => {
    expect(resolveTheme('random', () => 0)).toBe('reef');
    expect(resolveTheme('random', () => 0.999)).toBe('toxic');
    expect(resolveTheme('random', () => 0.5)).toBe('kelp');
    expect(resolveTheme('ice', () => 0)).toBe('ice');
  });
});

describe('desktop host detection', () => {
  it.each([
    [{ protocol: 'korvalle:', hostname: 'localhost' }, true],
    [{ protocol: 'http:', hostname: 'korvalle.localhost' }, true],
    [{ protocol: 'http:', hostname: '127.0.0.1' }, false],
    [{ protocol: 'https:', hostname: 'korvalle.example' }, false],
  ])('%j -> %s', (loc, yes) => {
    expect(isDesktopHost(loc)).toBe(yes);
  });
});
