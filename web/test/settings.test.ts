import { describe, expect, it } from 'vitest';
import { storyConfig } from '../src/campaign';
import { buildTeams, LOBSTER_NAMES, SQUID_NAMES, type TeamRow } from '../src/matchSetup';
import { windWeaponText } from '../src/screens/rules';
import {
  changeSetting,
  DEFAULT_SETTINGS,
  loadSettings,
  markTipSeen,
  missionLevel,
  readAimGuide,
  readLevel,
  readTipsSeen,
  readVolume,
  setMissionLevel,
  tipsSeen,
} from '../src/settings';
import { STRONG_CURRENT, TipWatch } from '../src/tips';

/** Local storage as far as the settings use it; `refuse` makes every write throw (a private window). */
function fakeStorage(initial: Record<string, string> = {}, refuse = false): Storage {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (refuse) throw new Error('QuotaExceededError');
      items.set(k, String(v));
    },
    removeItem: (k: string) => void items.delete(k),
    clear: () => items.clear(),
    key: (i: number) => [...items.keys()][i] ?? null,
    get length() {
      return items.size;
    },
  };
}

describe('settings storage', () => {
  it.each([
    ['50', 0.5],
    ['0', 0],
    ['100', 1],
    ['250', 1],
    [null, 1],
    ['', 1],
    ['-5', 1],
    ['0.5', 1],
    ['loud', 1],
  ])('a stored volume %j reads as %d', (stored, volume) => {
    expect(readVolume(stored)).toBe(volume);
  });

  it.each([
    ['easy', 'easy'],
    ['hard', 'hard'],
    ['normal', 'normal'],
    ['HARD', 'normal'],
    [null, 'normal'],
    ['<b>', 'normal'],
  ])('a stored level %j reads as %s', (stored, level) => {
    expect(readLevel(stored)).toBe(level);
  });

  it.each([
    ['short', 'short'],
    ['off', 'off'],
    [null, 'off'],
    ['long', 'off'],
  ])('a stored aim guide %j reads as %s', (stored, guide) => {
    expect(readAimGuide(stored)).toBe(guide);
  });

  it('fresh storage gives the defaults: full volumes, Normal, no aim guide', () => {
    expect(loadSettings(fakeStorage())).toEqual(DEFAULT_SETTINGS);
    expect(loadSettings(null)).toEqual(DEFAULT_SETTINGS);
  });

  it('a changed setting is stored and read back by the next page', () => {
    const storage = fakeStorage();
    loadSettings(storage);
    changeSetting('music', 0.35, storage);
    changeSetting('effects', 0, storage);
    changeSetting('level', 'hard', storage);
    changeSetting('aimGuide', 'short', storage);
    expect(storage.getItem('kv_music')).toBe('35');
    expect(storage.getItem('kv_effects')).toBe('0');
    expect(storage.getItem('kv_level')).toBe('hard');
    expect(storage.getItem('kv_aim_guide')).toBe('short');
    expect(loadSettings(storage)).toEqual({ music: 0.35, effects: 0, level: 'hard', aimGuide: 'short' });
  });

  it('storage that refuses writes keeps the setting for this visit', () => {
    const storage = fakeStorage({}, true);
    loadSettings(storage);
    expect(changeSetting('level', 'easy', storage).level).toBe('easy');
    expect(loadSettings(storage).level).toBe('normal');
  });

  it('each mission keeps its own level, Normal until chosen', () => {
    const storage = fakeStorage();
    setMissionLevel('m2', 'hard', storage);
    setMissionLevel('m5', 'easy', storage);
    expect(['m1', 'm2', 'm5'].map((id) => missionLevel(id, storage))).toEqual(['normal', 'hard', 'easy']);
  });

  it('the tips seen are remembered as a list', () => {
    const storage = fakeStorage();
    markTipSeen('turn', storage);
    markTipSeen('current', storage);
    markTipSeen('turn', storage);
    expect(storage.getItem('kv_tips')).toBe('turn,current');
    expect([...tipsSeen(storage)]).toEqual(['turn', 'current']);
    expect([...readTipsSeen('turn,<img>,retreat')]).toEqual(['turn', 'retreat']);
  });
});

describe('computer levels in the configuration', () => {
  const rows: TeamRow[] = [
    { ctrl: 'human', kind: 'squid' },
    { ctrl: 'cpu', kind: 'squid' },
    { ctrl: 'cpu', kind: 'lobster', level: 'hard' },
  ];

  it.each([
    ['normal', [undefined, undefined, 'hard']],
    ['easy', [undefined, 'easy', 'hard']],
    ['hard', [undefined, 'hard', 'hard']],
  ] as const)('with the Settings difficulty %s, computer rows play %j', (level, levels) => {
    const teams = buildTeams(rows, [], 4, [...SQUID_NAMES], [...LOBSTER_NAMES], level);
    expect(teams.map((t) => t.level)).toEqual(levels);
    expect('level' in teams[0]).toBe(false);
  });

  it("a mission's lobsters play at its level; Normal leaves the configuration as it was", () => {
    const names = [...SQUID_NAMES];
    const lobsters = [...LOBSTER_NAMES];
    expect(storyConfig(2, names, lobsters, 'hard').teams[1].level).toBe('hard');
    expect(storyConfig(2, names, lobsters, 'easy').teams[1].level).toBe('easy');
    expect(storyConfig(2, names, lobsters, 'normal')).toEqual(storyConfig(2, names, lobsters));
    expect('level' in storyConfig(2, names, lobsters).teams[1]).toBe(false);
  });
});

describe('first-battle tips', () => {
  const turn = (wind = 0) => ({ human: true, state: 'turn', wind });
  const retreat = { human: false, state: 'retreat', wind: 0 };
  const cpu = (wind = 0) => ({ human: false, state: 'turn', wind });

  it('walk-aim-fire on the first turn, retreat after the first shot, the current when it is first strong', () => {
    const watch = new TipWatch(new Set());
    expect(watch.next(cpu(1.1))).toBe(null);
    expect(watch.next(turn(1.1))).toBe('turn');
    // One tip a turn: the strong current of the first turn does not replace the first-turn tip.
    expect(watch.next(turn(1.1))).toBe(null);
    expect(watch.next(retreat)).toBe('retreat');
    expect(watch.next(retreat)).toBe(null);
    expect(watch.next(cpu(1.1))).toBe(null);
    expect(watch.next(turn(1.1))).toBe('current');
    expect(watch.next(turn(1.1))).toBe(null);
    expect(watch.next(turn(0))).toBe(null);
    expect(watch.next(retreat)).toBe(null);
  });

  it('two players at one keyboard: the next team’s turn is a new turn for the current tip', () => {
    const watch = new TipWatch(new Set());
    expect(watch.next(turn(0))).toBe('turn');
    expect(watch.next(retreat)).toBe('retreat');
    expect(watch.next({ human: true, state: 'settle', wind: 1 })).toBe(null);
    expect(watch.next(turn(1))).toBe('current');
  });

  it('a weak current earns no tip; a computer retreat is no shot of ours', () => {
    const watch = new TipWatch(new Set(['turn']));
    expect(watch.next(turn(STRONG_CURRENT - 0.01))).toBe(null);
    expect(watch.next(cpu())).toBe(null);
    expect(watch.next(retreat)).toBe(null);
    expect(watch.next(turn(-STRONG_CURRENT))).toBe('current');
  });

  it('tips seen in an earlier battle never come again', () => {
    const watch = new TipWatch(new Set(['turn', 'retreat', 'current']));
    for (const h of [turn(1.2), retreat, turn(-1.2)]) expect(watch.next(h)).toBe(null);
  });
});

describe('the rules page', () => {
  it('names the weapons the current pushes as the catalogue names them', () => {
    const weapons = [
      { id: 'torpedo', name: 'Ink Torpedo' },
      { id: 'jelly', name: 'Jelly Cluster' },
      { id: 'bubbles', name: 'Bubble Barrage' },
      { id: 'urchin', name: 'Urchin Grenade' },
    ];
    expect(windWeaponText(weapons)).toBe('Ink Torpedo, Jelly Cluster and Bubble Barrage');
  });
});
