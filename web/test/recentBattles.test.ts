import { afterEach, describe, expect, it, vi } from 'vitest';
import { keepBattle, RECENT_LIMIT, RecentBattles, resultLine, summarize, type NewBattle } from '../src/recentBattles';
import { decodeReplay, encodeReplay, Recorder, type Replay } from '../src/replay';
import { memoryShelf } from './memoryShelf';

const CONFIG = {
  seed: 5,
  theme: 'reef',
  teams: [
    { name: 'Pink Ink', color: '#ff5fb0', ctrl: 'human' },
    { name: 'Claw Crew', color: '#5fb4ff', ctrl: 'cpu' },
  ],
};
const TURN = '{"k":"T","s":{"cur":0,"state":"turn","winner":-1}}';
const OVER = '{"k":"T","s":{"cur":0,"state":"over","winner":0}}';
const STREAM = '{"e":[],"k":"s","tm":19.5}';

/** A battle as the end screen keeps it: ended at `at`, with a file whose first byte tells it apart. */
const battle = (at: number): NewBattle => ({
  at,
  teams: [{ name: 'A', color: '#fff' }],
  result: 'draw',
  file: new Uint8Array([at % 256]),
});

/** A recording of a battle that Pink Ink won. */
function wonBattle(): Recorder {
  const r = new Recorder(CONFIG);
  r.add(TURN, 0);
  r.add(STREAM, 1);
  r.add(OVER, 300);
  return r;
}

// A kept battle that cannot be stored says so with a warning; the tests keep the log quiet.
afterEach(() => vi.restoreAllMocks());
const quiet = () => vi.spyOn(console, 'warn').mockImplementation(() => undefined);

describe('recent battles', () => {
  it('are listed newest first, each with what it was kept with', async () => {
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => shelf);
    for (const at of [1000, 2000, 3000]) expect(await recent.keep(battle(at))).toBe(true);
    const list = await recent.list();
    expect(list.map((b) => b.at)).toEqual([3000, 2000, 1000]);
    expect(list[0]).toEqual({ ...battle(3000), id: 3 });
  });

  it(`keep the last ${RECENT_LIMIT}: the next one pushes the oldest out`, async () => {
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => shelf);
    for (let n = 1; n <= RECENT_LIMIT; n++) await recent.keep(battle(n));
    expect((await recent.list()).map((b) => b.at)).toEqual(Array.from({ length: RECENT_LIMIT }, (_, i) => 20 - i));
    await recent.keep(battle(21));
    const list = await recent.list();
    expect(list).toHaveLength(RECENT_LIMIT);
    expect(list[0].at).toBe(21);
    expect(list.map((b) => b.at)).not.toContain(1);
    // Let go for good, not only left out of the list.
    expect(shelf.battles.size).toBe(RECENT_LIMIT);
    expect([...shelf.battles.values()].map((b) => b.at)).not.toContain(1);
  });

  it('order by when they were kept, not by the clock (a clock set back keeps the newest first)', async () => {
    const recent = new RecentBattles(async () => memoryShelf());
    await recent.keep(battle(5000));
    await recent.keep(battle(10));
    expect((await recent.list()).map((b) => b.at)).toEqual([10, 5000]);
  });

  it('give a kept battle back by its id, and delete it', async () => {
    const recent = new RecentBattles(async () => memoryShelf());
    await recent.keep(battle(1));
    await recent.keep(battle(2));
    const [newest, oldest] = await recent.list();
    expect((await recent.get(oldest.id))?.file).toEqual(new Uint8Array([1]));
    await recent.remove(oldest.id);
    expect((await recent.list()).map((b) => b.id)).toEqual([newest.id]);
    expect(await recent.get(oldest.id)).toBeUndefined();
  });

  it('a shelf that refuses a battle: keep says so and does not throw; the ones kept before stay', async () => {
    const warn = quiet();
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => shelf);
    await recent.keep(battle(1));
    shelf.refuse('add');
    expect(await recent.keep(battle(2))).toBe(false);
    expect(recent.refused).toBe(true);
    expect(warn).toHaveBeenCalled();
    expect((await recent.list()).map((b) => b.at)).toEqual([1]);
    // Room again: the next battle is kept, and the refusal is forgotten.
    shelf.allow();
    expect(await recent.keep(battle(3))).toBe(true);
    expect(recent.refused).toBe(false);
    expect((await recent.list()).map((b) => b.at)).toEqual([3, 1]);
  });

  it('an old battle that cannot be let go still leaves the list at its length', async () => {
    quiet();
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => shelf, 2);
    await recent.keep(battle(1));
    await recent.keep(battle(2));
    shelf.refuse('remove');
    expect(await recent.keep(battle(3))).toBe(true);
    expect((await recent.list()).map((b) => b.at)).toEqual([3, 2]);
  });

  it('a shelf that cannot be opened: keep says no, and the next call opens it again; one that never opens fails every call', async () => {
    quiet();
    let opens = 0;
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => {
      opens++;
      if (opens === 1) throw new DOMException('no IndexedDB here', 'InvalidStateError');
      return shelf;
    });
    expect(await recent.keep(battle(1))).toBe(false);
    expect(recent.refused).toBe(true);
    await expect(recent.list()).resolves.toEqual([]);
    expect(opens).toBe(2);
    const never = new RecentBattles(() => Promise.reject(new Error('no IndexedDB here')));
    await expect(never.list()).rejects.toThrow('no IndexedDB here');
    await expect(never.remove(1)).rejects.toThrow('no IndexedDB here');
    expect(await never.keep(battle(1))).toBe(false);
  });

  it('tell a list on screen after each battle, kept or refused', async () => {
    quiet();
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => shelf);
    const told: number[] = [];
    recent.onKeep = () => void told.push(shelf.battles.size);
    await recent.keep(battle(1));
    shelf.refuse('add');
    await recent.keep(battle(2));
    expect(told).toEqual([1, 1]);
  });

  it('a shelf that fails a call is opened afresh for the next one', async () => {
    let opens = 0;
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => {
      opens++;
      return shelf;
    });
    await recent.list();
    await recent.list();
    expect(opens).toBe(1);
    shelf.refuse('all');
    await expect(recent.list()).rejects.toThrow('all refused');
    shelf.allow();
    await recent.list();
    expect(opens).toBe(2);
  });
});

describe('what the list shows of a battle', () => {
  it('summarizes a recording: when, the teams in their colours, who won', () => {
    const replay: Replay = {
      config: CONFIG,
      texts: [
        [0, TURN],
        [300, OVER],
      ],
    };
    expect(summarize(replay, 1234)).toEqual({
      at: 1234,
      teams: [
        { name: 'Pink Ink', color: '#ff5fb0' },
        { name: 'Claw Crew', color: '#5fb4ff' },
      ],
      result: { winner: 0 },
    });
    // Teams without a name or colour of their own are still listed.
    expect(summarize({ config: { teams: [{}, null] }, texts: [] }, 0).teams).toEqual([
      { name: 'Team 1', color: '' },
      { name: 'Team 2', color: '' },
    ]);
  });

  const teams = [
    { name: 'Pink Ink', color: '#ff5fb0' },
    { name: 'Claw Crew', color: '#5fb4ff' },
  ];
  it.each([
    [{ winner: 1 }, 'Claw Crew won'],
    [{ winner: 0 }, 'Pink Ink won'],
    ['draw', 'Draw'],
    ['abandoned', 'Abandoned'],
    ['unfinished', 'No result'],
  ] as const)('%j reads "%s"', (result, line) => {
    expect(resultLine({ teams, result })).toBe(line);
  });
});

describe('keeping the battle an end screen shows', () => {
  it('keeps the replay file "Save replay" writes, with its summary', async () => {
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => shelf);
    const recording = wonBattle();
    expect(await keepBattle(recording, recent, 777)).toBe(true);
    const [kept] = await recent.list();
    expect(kept).toMatchObject({ at: 777, result: { winner: 0 } });
    expect(kept.teams.map((t) => t.name)).toEqual(['Pink Ink', 'Claw Crew']);
    expect(kept.file).toEqual(await encodeReplay(recording.replay()));
    expect(await decodeReplay(kept.file)).toEqual(recording.replay());
  });

  it('keeps a battle once, however often its end screen comes up', async () => {
    const shelf = memoryShelf();
    const recent = new RecentBattles(async () => shelf);
    const recording = wonBattle();
    expect(await keepBattle(recording, recent)).toBe(true);
    expect(await keepBattle(recording, recent)).toBe(false);
    expect(await keepBattle(wonBattle(), recent)).toBe(true);
    expect(shelf.battles.size).toBe(2);
  });

  it('keeps nothing of a battle that recorded nothing', async () => {
    const shelf = memoryShelf();
    expect(await keepBattle(new Recorder(CONFIG), new RecentBattles(async () => shelf))).toBe(false);
    expect(shelf.battles.size).toBe(0);
  });

  it('never rejects when the browser keeps nothing, and marks the battle refused', async () => {
    quiet();
    const recent = new RecentBattles(() => Promise.reject(new DOMException('quota', 'QuotaExceededError')));
    await expect(keepBattle(wonBattle(), recent)).resolves.toBe(false);
    expect(recent.refused).toBe(true);
  });
});
