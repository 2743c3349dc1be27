import { describe, expect, it } from 'vitest';
import {
  buildTeams,
  LOBSTER_NAMES,
  pickMap,
  shuffle,
  slotStyle,
  SQUID_NAMES,
  type MapSetup,
  type TeamRow,
  type MatchConfig,
} from '../src/matchSetup';
import { battleMusic, overTexts } from '../src/screens/battle';

function setup(custom: boolean): MapSetup {
  return {
    seed: 4242,
    theme: 'ice',
    custom,
    map: { style: 'caverns', rough: 0.8, caves: 0.1, platforms: 0.6, water: 0.25, strokes: [[10, 20, 26, 1]] },
  };
}

describe('pickMap', () => {
  it('a custom map wins over the selectors, strokes included', () => {
    const s = setup(true);
    const choice = pickMap('reef', 'islands', s, () => 0.3);
    expect(choice).toEqual({ seed: 4242, theme: 'ice', map: s.map });
    choice.map.strokes.push([1, 1, 1, 0]);
    expect(s.map.strokes).toHaveLength(1);
  });

  it('otherwise a fresh seed, the chosen arena and style, the editor sliders, no strokes', () => {
    const s = setup(false);
    const choice = pickMap('wreck', 'islands', s, () => 0.123456789);
    expect(choice).toEqual({
      seed: 123456789,
      theme: 'wreck',
      map: { style: 'islands', rough: 0.8, caves: 0.1, platforms: 0.6, water: 0.25, strokes: [] },
    });
    expect(s.map.style).toBe('caverns');
    expect(s.map.strokes).toHaveLength(1);
  });

  it.each([
    [0, 'reef'],
    [0.26, 'trench'],
    [0.99, 'toxic'],
  ])('"random" with draw %d becomes %s', (r, theme) => {
    expect(pickMap('random', 'classic', setup(false), () => r).theme).toBe(theme);
  });

  it('seeds stay within 0 to 999,999,999', () => {
    expect(pickMap('reef', 'classic', setup(false), () => 0).seed).toBe(0);
    expect(pickMap('reef', 'classic', setup(false), () => 0.9999999999).seed).toBe(999_999_999);
  });
});

describe('team configurations from the rows', () => {
  const S = [...SQUID_NAMES];
  const L = [...LOBSTER_NAMES];

  it('uses the palette, typed names and name windows of the pools', () => {
    const rows: TeamRow[] = [
      { ctrl: 'human', kind: 'squid' },
      { ctrl: 'cpu', kind: 'lobster' },
    ];
    const teams = buildTeams(rows, ['  Octopals ', "Clawsworth's Army"], 4, S, L);
    expect(teams[0]).toEqual({
      name: 'Octopals',
      color: '#ff5fb0',
      hue: 0,
      kind: 'squid',
      ctrl: 'human',
      size: 4,
      hp: 100,
      names: [...S.slice(0, 8), ...S],
    });
    expect(teams[1]).toMatchObject({
      name: "Clawsworth's Army",
      color: '#ff5a3c',
      hue: 0,
      kind: 'lobster',
      ctrl: 'cpu',
    });
    expect(teams[1].names).toEqual([...L.slice(4, 10), ...S]);
    expect(teams.every((t) => t.ammo === undefined)).toBe(true);
  });

  it('an emptied Team field falls back to the palette name of the slot, lobsters too', () => {
    const rows: TeamRow[] = [
      { ctrl: 'cpu', kind: 'squid' },
      { ctrl: 'cpu', kind: 'squid' },
      { ctrl: 'cpu', kind: 'lobster' },
      { ctrl: 'cpu', kind: 'squid' },
    ];
    const teams = buildTeams(rows, ['', '   ', '', ''], 3, S, L);
    expect(teams.map((t) => t.name)).toEqual(['Pink Ink', 'Blue Bloods', 'Kelp Gang', 'Sunset Suckers']);
    expect(teams.map((t) => t.color)).toEqual(['#ff5fb0', '#5fb4ff', '#ff5a3c', '#ffb347']);
    expect(teams.map((t) => t.hue)).toEqual([0, 240, 0, 60]);
    expect(teams[3].names).toEqual([...S.slice(12, 16), ...S]);
  });

  it('a fourth lobster team finds no lobster names in its window and uses squid names', () => {
    const rows: TeamRow[] = Array.from({ length: 4 }, () => ({ ctrl: 'cpu' as const, kind: 'lobster' as const }));
    const teams = buildTeams(rows, [], 2, S, L);
    expect(teams[2].names).toEqual([...L.slice(8, 10), ...S]);
    expect(teams[3].names).toEqual([...S]);
  });

  it('lobster rows wear the lobster style in any slot', () => {
    for (let slot = 0; slot < 4; slot++) {
      expect(slotStyle(slot, 'lobster')).toEqual({ name: "Clawsworth's Army", color: '#ff5a3c', hue: 0 });
    }
    expect(slotStyle(1, 'squid').name).toBe('Blue Bloods');
  });
});

describe('shuffle', () => {
  it('returns a permutation and leaves the input alone', () => {
    const input = [...SQUID_NAMES];
    const out = shuffle(input);
    expect([...out].sort()).toEqual([...SQUID_NAMES].sort());
    expect(input).toEqual(SQUID_NAMES);
  });

  it('orders by the drawn keys', () => {
    const keys = [0.9, 0.1, 0.5];
    let i = 0;
    expect(shuffle(['a', 'b', 'c'], () => keys[i++])).toEqual(['b', 'c', 'a']);
  });
});

describe('end of battle texts and battle music', () => {
  const cfg = (theme: string, boss = false): MatchConfig => ({
    seed: 1,
    theme,
    mines: 3,
    turnTime: 45,
    teams: [
      { name: 'Pink Ink', color: '#ff5fb0', hue: 0, kind: 'squid', ctrl: 'human', size: 2, hp: 100, names: ['a'] },
      {
        name: 'Blue Bloods',
        color: '#5fb4ff',
        hue: 240,
        kind: 'squid',
        ctrl: 'cpu',
        size: 2,
        hp: 100,
        names: ['b'],
        boss,
      },
    ],
  });
  it.each([
    [0, ['Pink Ink win!', 'Tentacular victory!']],
    [1, ['Blue Bloods win!', 'Tentacular victory!']],
    [-1, ['Draw!', 'Everybody got boiled.']],
  ])('winner %i', (w, texts) => {
    expect(overTexts(w, cfg('reef'))).toEqual(texts);
  });
  it.each([
    ['reef', false, 'music_battle'],
    ['vent', false, 'music_boss'],
    ['kelp', false, 'music_kelp'],
    ['toxic', false, 'music_toxic'],
    ['ice', true, 'music_boss'],
  ])('%s (boss %s) plays %s', (theme, boss, key) => {
    expect(battleMusic(cfg(theme, boss))).toBe(key);
  });
});
