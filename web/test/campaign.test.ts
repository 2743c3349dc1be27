import { describe, expect, it } from 'vitest';
import manifestJson from '../../assets/manifest.json';
import {
  lineClip,
  MISSIONS,
  missionCaption,
  missionState,
  progressAfterWin,
  readProgress,
  SPEAKERS,
  storyConfig,
} from '../src/campaign';
import { LOBSTER_NAMES, SQUID_NAMES } from '../src/matchSetup';

const manifest: Record<string, unknown> = manifestJson;

describe('mission cards', () => {
  it('caption each mission with its arena and foes; the boss counts as a foe', () => {
    expect(MISSIONS.map((_, i) => missionCaption(i))).toEqual([
      ['1. Low Tide', 'Coral Reef · 2 foes'],
      ['2. Shellshock Shallows', 'Coral Reef · 3 foes'],
      ['3. The Rusted Leviathan', 'Shipwreck · 4 foes'],
      ['4. Brine Mines', 'Shipwreck · 4 foes'],
      ['5. Trench of Whispers', 'Deep Trench · 5 foes'],
      ['6. The Boiling Throne', 'Volcanic Vents · 4 foes · BOSS'],
    ]);
  });

  it.each([
    ['absent', null, 0],
    ['"0"', '0', 0],
    ['"5"', '5', 5],
    ['"3" with spaces', ' 3 ', 3],
    ['garbage', 'lots', 0],
    ['a number with trailing garbage', '4x', 0],
    ['negative', '-2', 0],
    ['a fraction', '2.5', 0],
  ])('reads stored progress %s as %i', (_, stored, progress) => {
    expect(readProgress(stored)).toBe(progress);
  });

  it.each([
    [0, ['open', 'locked', 'locked', 'locked', 'locked', 'locked']],
    [1, ['done', 'open', 'locked', 'locked', 'locked', 'locked']],
    [5, ['done', 'done', 'done', 'done', 'done', 'open']],
    [6, ['done', 'done', 'done', 'done', 'done', 'done']],
  ])('progress %i unlocks and stars the cards', (progress, want) => {
    const got = MISSIONS.map((_, i) => {
      const s = missionState(i, progress);
      return s.done ? 'done' : s.unlocked ? 'open' : 'locked';
    });
    expect(got).toEqual(want);
  });

  it.each([
    [0, 0, 1],
    [2, 2, 3],
    [5, 2, 5],
    [6, 5, 6],
    [1, 0, 1],
  ])('progress %i after winning mission %i is %i: it never shrinks', (stored, i, want) => {
    expect(progressAfterWin(stored, i)).toBe(want);
  });
});

describe('dialogue', () => {
  it('every line has a speaker with a portrait and a voice clip in the manifest', () => {
    let lines = 0;
    for (const m of MISSIONS) {
      for (const part of ['intro', 'outro'] as const) {
        expect(m[part].length, `${m.id} ${part}`).toBeGreaterThan(0);
        m[part].forEach((line, k) => {
          lines++;
          expect(SPEAKERS[line.speaker], line.speaker).toBeDefined();
          expect(manifest[SPEAKERS[line.speaker].portrait]).toBeDefined();
          expect(manifest[lineClip(m.id, part, k)], lineClip(m.id, part, k)).toBeDefined();
          expect(line.text.length).toBeGreaterThan(0);
        });
      }
    }
    // Every story clip of the manifest is spoken by exactly one line.
    expect(Object.keys(manifest).filter((k) => k.startsWith('st_'))).toHaveLength(lines);
  });

  it('scenes follow the speakers in order', () => {
    const order = (i: number, part: 'intro' | 'outro') => MISSIONS[i][part].map((l) => l.speaker);
    expect(order(0, 'intro')).toEqual(['octavia', 'calamaria', 'octavia']);
    expect(order(1, 'intro')).toEqual(['baron', 'calamaria']);
    expect(order(5, 'outro')).toEqual(['baron', 'octavia', 'calamaria']);
    expect(SPEAKERS.baron).toEqual({ name: 'Baron Von Clawsworth', portrait: 'portrait_baron' });
  });
});

describe('story battles', () => {
  const squids = [...SQUID_NAMES].reverse();
  const lobsters = [...LOBSTER_NAMES].reverse();

  it.each([
    [0, 'reef', 2, 2, 60, false],
    [1, 'reef', 2, 3, 80, false],
    [2, 'wreck', 2, 4, 90, false],
    [3, 'wreck', 8, 4, 100, false],
    [4, 'trench', 2, 5, 100, false],
    [5, 'vent', 2, 4, 100, true],
  ])('mission %i: %s, %i mines, %i lobsters of %i hp, boss %s', (i, theme, mines, size, hp, boss) => {
    const cfg = storyConfig(i, squids, lobsters);
    expect(cfg).toEqual({
      seed: 1000 + 77 * i,
      theme,
      mines,
      turnTime: 45,
      story: true,
      teams: [
        {
          name: 'Ink Squad',
          color: '#ff5fb0',
          hue: 0,
          kind: 'squid',
          ctrl: 'human',
          size: 4,
          hp: 100,
          names: ['Calamaria', ...squids],
        },
        {
          name: "Clawsworth's Army",
          color: '#ff5a3c',
          hue: 0,
          kind: 'lobster',
          ctrl: 'cpu',
          size,
          hp,
          boss,
          names: lobsters,
        },
      ],
    });
    expect(cfg).not.toHaveProperty('map');
    expect(cfg).not.toHaveProperty('placement');
    expect(cfg.teams.some((t) => 'ammo' in t)).toBe(false);
  });

  it('shuffles both name pools when none are given', () => {
    const cfg = storyConfig(0);
    expect(cfg.teams[0].names[0]).toBe('Calamaria');
    expect([...cfg.teams[0].names.slice(1)].sort()).toEqual([...SQUID_NAMES].sort());
    expect([...cfg.teams[1].names].sort()).toEqual([...LOBSTER_NAMES].sort());
  });
});
