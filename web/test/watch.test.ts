import { describe, expect, it } from 'vitest';
import type { HudReport } from '../src/assets';
import {
  answersWatchers,
  catchUpTexts,
  readCounts,
  readRecord,
  recordAnswer,
  recordCounts,
  tagText,
  textTag,
  untagged,
  WatchFeed,
  watchTurnText,
} from '../src/watch';

const S = (n: number) => JSON.stringify({ k: 's', n });
const host = (n: number) => tagText(S(100 + n), 0, n);
const guest = (n: number) => tagText(S(200 + n), 1, n);
const third = (n: number) => tagText(S(300 + n), 2, n);
const fourth = (n: number) => tagText(S(400 + n), 3, n);

describe('seat and number on every engine text', () => {
  it('go in front of the engine keys, which stay as they were', () => {
    const t = tagText('{"k":"T","s":{"a":1}}', 1, 42);
    expect(t).toBe('{"sq":[1,42],"k":"T","s":{"a":1}}');
    expect(JSON.parse(t)).toEqual({ sq: [1, 42], k: 'T', s: { a: 1 } });
    expect(textTag(t)).toEqual([1, 42]);
    expect(untagged(t)).toBe('{"k":"T","s":{"a":1}}');
    expect(untagged('{"k":"s"}')).toBe('{"k":"s"}');
  });

  it.each([
    ['{"k":"s"}', null],
    ['{"k":"s","sq":[0,1]}', null],
    ['{"sq":[2,1],"k":"s"}', [2, 1]],
    ['{"sq":[3,7],"k":"s"}', [3, 7]],
    ['{"sq":[4,1],"k":"s"}', null],
    ['{"sq":[0,-1],"k":"s"}', null],
    ['not json', null],
  ])('%s carries %j', (text, tag) => {
    expect(textTag(text)).toEqual(tag);
  });

  it('what is no object stays as it is', () => {
    expect(tagText('{}', 0, 1)).toBe('{}');
    expect(tagText('[1]', 0, 1)).toBe('[1]');
  });
});

describe("a watcher's live texts", () => {
  it('wait for the record, then go on from its counts of each side, once each', () => {
    const out: string[] = [];
    const feed = new WatchFeed((t) => out.push(t));
    // Arrived before the record: the host's 5 and 6 and the guest's 2 and 3, in the relay's order.
    for (const t of [guest(2), host(5), guest(3), host(6)]) feed.hear(t);
    expect(out).toEqual([]);
    // The record holds the host's first 6 and the guest's first 3.
    feed.follow([6, 3]);
    expect(out).toEqual([guest(3), host(6)]);
    // A resend of what was heard is dropped; what is new passes, in the order it comes.
    for (const t of [host(6), guest(3), guest(4), host(7), guest(4)]) feed.hear(t);
    expect(out).toEqual([guest(3), host(6), guest(4), host(7)]);
    expect(feed.counts()).toEqual([8, 5]);
  });

  it('four seats: each seat goes on from its own count; a seat the record does not name from its first text', () => {
    const out: string[] = [];
    const feed = new WatchFeed((t) => out.push(t));
    for (const t of [third(1), fourth(0), host(4), third(2), guest(1)]) feed.hear(t);
    feed.follow([4, 2, 2]);
    expect(out).toEqual([fourth(0), host(4), third(2)]);
    for (const t of [fourth(0), fourth(1), guest(2), third(2), third(3)]) feed.hear(t);
    expect(out).toEqual([fourth(0), host(4), third(2), fourth(1), guest(2), third(3)]);
    expect(feed.counts(4)).toEqual([5, 3, 4, 2]);
  });

  it('from the start every text is new; a text without seat and number always passes', () => {
    const out: string[] = [];
    const feed = new WatchFeed((t) => out.push(t));
    feed.fromStart();
    for (const t of [host(0), guest(0), S(9), host(0), host(1), S(9)]) feed.hear(t);
    expect(out).toEqual([host(0), guest(0), S(9), host(1), S(9)]);
  });
});

describe('answering a watcher', () => {
  // Seat, the seats connected: the host answers, the guest while the host is away, and so on.
  it.each([
    [0, [0, 1], true],
    [1, [0, 1], false],
    [1, [1], true],
    [2, [0, 1, 2, 3], false],
    [2, [2, 3], true],
    [3, [2, 3], false],
    [1, [1, 3], true],
  ])('seat %i with seats %j connected: answers %s', (seat, connected, answers) => {
    expect(answersWatchers(seat, connected)).toBe(answers);
  });

  it("counts by seat: a page's own texts said, each other seat's heard", () => {
    expect(recordCounts(0, 7, [0, 4])).toEqual([7, 4]);
    expect(recordCounts(1, 7, [4, 0])).toEqual([4, 7]);
    expect(recordCounts(2, 7, [4, 5, 0, 6])).toEqual([4, 5, 7, 6]);
  });

  it.each([
    [
      [2, 1],
      [2, 1],
    ],
    [
      [2, 1, 0],
      [2, 1, 0],
    ],
    [
      [2, 1, 0, 9],
      [2, 1, 0, 9],
    ],
    [[1], null],
    [[1, 2, 3, 4, 5], null],
    [[1, -2], null],
    [[1, 0.5], null],
    ['1,2', null],
  ])('counts %j read as %j', (n, counts) => {
    expect(readCounts(n)).toEqual(counts);
  });

  it('the record goes packed and comes back whole; a damaged one is refused', async () => {
    const replay = {
      config: { seed: 3, teams: [{ name: 'Host Squad', color: '#ff5fb0' }] },
      texts: [
        [0, host(0)],
        [2, guest(0)],
        [2, host(1)],
      ] as [number, string][],
    };
    const answer = await recordAnswer(9, replay, [2, 1]);
    expect(answer).toMatchObject({ k: 'record', w: 9, n: [2, 1] });
    const back = await readRecord(JSON.parse(JSON.stringify(answer)) as Record<string, unknown>);
    expect(back?.counts).toEqual([2, 1]);
    expect(back?.replay.texts).toEqual(replay.texts);
    expect(back?.replay.config.seed).toBe(3);
    for (const bad of [
      { ...answer, z: 'AAAA' },
      { ...answer, n: [1] },
      { ...answer, n: [-1, 0] },
      { ...answer, z: 5 },
    ])
      expect(await readRecord(bad)).toBeNull();
  });

  it('a long record is packed and read in slices that give the page its turn, to the same bytes and texts', async () => {
    const replay = {
      config: { seed: 3, teams: [{ name: 'Host Squad' }, { name: 'Guest Squad' }] },
      texts: Array.from({ length: 3000 }, (_, i) => [i, i % 2 ? guest(i) : host(i)]) as [number, string][],
    };
    let rests = 0;
    let clock = 0;
    // Every step takes a millisecond on this clock, so a slice of 4 ms rests often.
    const pace = { now: () => clock++, rest: async () => void rests++, sliceMs: 4 };
    const paced = await recordAnswer(1, replay, [1500, 1500], pace);
    const packedRests = rests;
    expect(packedRests).toBeGreaterThan(10);
    expect(paced).toEqual(await recordAnswer(1, replay, [1500, 1500]));
    const back = await readRecord(JSON.parse(JSON.stringify(paced)) as Record<string, unknown>, pace);
    expect(rests).toBeGreaterThan(packedRests);
    expect(back?.replay.texts).toEqual(replay.texts);
  });
});

describe("a watcher's HUD", () => {
  const teams = (cur: number) =>
    ['Pink Ink', 'Blue Lagoon'].map((name, i) => ({ name, cur: i === cur })) as HudReport['teams'];
  it.each([
    [0, 'Squidney', 'Pink Ink: Squidney'],
    [1, 'Octavia', 'Blue Lagoon: Octavia'],
    [-1, 'Squidney', 'Squidney'],
  ])("team %i's turn of %s reads %j", (cur, unit, text) => {
    expect(watchTurnText({ teams: teams(cur), unit })).toBe(text);
  });
});

describe('taking up a record', () => {
  const snap = (n: number) => JSON.stringify({ k: 'T', s: { n } });
  // As the engine writes them, keys in order.
  const stream = (n: number) => JSON.stringify({ ch: false, e: [], fu: 3, k: 's', pw: n, st: 'turn' });
  const fx = (n: number) => JSON.stringify({ k: 'fx', n });
  it('feeds every snapshot and effect, and only the streams after the last snapshot', () => {
    const texts: [number, string][] = [
      [0, snap(0)],
      [2, stream(1)],
      [3, fx(1)],
      [4, stream(2)],
      [9, snap(1)],
      [10, stream(3)],
      [11, fx(2)],
      [12, stream(4)],
    ];
    expect(catchUpTexts(texts)).toEqual([texts[0], texts[2], texts[4], texts[5], texts[6], texts[7]]);
  });
  it('a text that only looks like a stream is fed', () => {
    const texts: [number, string][] = [
      [0, JSON.stringify({ ch: 1, k: 's' })],
      [1, JSON.stringify({ k: 's', n: 1 })],
      [2, snap(1)],
    ];
    expect(catchUpTexts(texts)).toEqual(texts);
  });
  it('without a snapshot every text is fed', () => {
    const texts: [number, string][] = [
      [2, stream(1)],
      [3, fx(1)],
    ];
    expect(catchUpTexts(texts)).toEqual(texts);
  });
});
