import { describe, expect, it } from 'vitest';
import {
  agree,
  agrees,
  arrive,
  begin,
  everyoneAgreed,
  hostMayStart,
  leave,
  nextOrder,
  nextSeed,
  players,
  possible,
  rematchAfter,
  staying,
  waitingFor,
  type Rematch,
} from '../src/online/rematch';

/** The rematch of a match of seed 7 played by `order`, after these steps. */
function after(order: number[], ...steps: ((s: Rematch) => Rematch)[]): Rematch {
  return steps.reduce((s, step) => step(s), rematchAfter(7, order));
}
const agreeing =
  (...seats: number[]) =>
  (s: Rematch) =>
    seats.reduce(agree, s);
const leaving = (seat: number) => (s: Rematch) => leave(s, seat);
const arriving = (seat: number) => (s: Rematch) => arrive(s, seat);

describe('who agreed', () => {
  it('a room of two: one asks and waits for the other; once both have asked it begins by itself', () => {
    const one = after([0, 1], agreeing(1));
    expect(one.agreed).toEqual([1]);
    expect(waitingFor(one)).toEqual([0]);
    expect(everyoneAgreed(one)).toBe(false);
    const both = agree(one, 0);
    expect(waitingFor(both)).toEqual([]);
    expect(everyoneAgreed(both)).toBe(true);
    expect(players(both)).toEqual([0, 1]);
  });

  it('an agreement counts once, and only from a player still in the room', () => {
    const s = after([0, 1, 2], agreeing(1, 1, 3, -1, 2.5));
    expect(s.agreed).toEqual([1]);
    expect(after([0, 1, 2], leaving(2), agreeing(2)).agreed).toEqual([]);
  });

  it.each([
    ['every player of four', [0, 1, 2, 3], [0, 1, 2, 3], true],
    ['three of four', [0, 1, 2, 3], [0, 1, 3], false],
    ['everyone but the host', [0, 1, 2], [1, 2], false],
  ])('%s asked: everyone agreed %s', (_, order, asked, all) => {
    expect(everyoneAgreed(after(order, agreeing(...asked)))).toBe(all);
  });
});

describe('who left', () => {
  it('a room of three where one leaves: the other two asking is everyone', () => {
    const s = after([0, 1, 2], agreeing(0, 2), leaving(1));
    expect(s.left).toEqual([1]);
    expect(staying(s)).toEqual([0, 2]);
    expect(everyoneAgreed(s)).toBe(true);
    expect(players(s)).toEqual([0, 2]);
  });

  it('a player who asked and then left no longer counts', () => {
    const s = after([0, 1, 2], agreeing(0, 1, 2), leaving(2));
    expect(s.agreed).toEqual([0, 1]);
    expect(players(s)).toEqual([0, 1]);
  });

  it('without the host there is no rematch, whoever asks', () => {
    const s = after([0, 1, 2], agreeing(1, 2), leaving(0));
    expect(possible(s)).toBe(false);
    expect(everyoneAgreed(s)).toBe(false);
    expect(hostMayStart(s)).toBe(false);
  });

  it('alone in the room, the host has nobody to play: not until a newcomer comes', () => {
    const alone = after([0, 1], agreeing(0), leaving(1));
    expect(possible(alone)).toBe(false);
    expect(everyoneAgreed(alone)).toBe(false);
    const joined = arrive(alone, 1);
    expect(joined.left).toEqual([]);
    expect(joined.newcomers).toEqual([1]);
    expect(everyoneAgreed(joined)).toBe(true);
    expect(players(joined)).toEqual([0, 1]);
  });
});

describe('who came', () => {
  it("a player of the match back after a lost connection, or a server's restart, is no newcomer", () => {
    const s = after([0, 1], agreeing(1), arriving(1));
    expect(s.newcomers).toEqual([]);
    expect(s.agreed).toEqual([1]);
  });

  it('a newcomer in a free seat counts as asking, and leaves no mark when it goes again', () => {
    const s = after([0, 1], arriving(2));
    expect(agrees(s, 2)).toBe(true);
    expect(waitingFor(s)).toEqual([0, 1]);
    const gone = leave(s, 2);
    expect(gone.newcomers).toEqual([]);
    expect(gone.left).toEqual([]);
  });

  it('a seat taken in the room before the match ended, by a player not in it, is a newcomer from the start', () => {
    expect(rematchAfter(7, [0, 1], [0, 1, 3]).newcomers).toEqual([3]);
  });
});

describe('the host begins with those who asked', () => {
  it('the host and one other asked, the third has not: the host may begin with the two', () => {
    const s = after([0, 1, 2], agreeing(0, 1));
    expect(hostMayStart(s)).toBe(true);
    expect(everyoneAgreed(s)).toBe(false);
    expect(players(s)).toEqual([0, 1]);
  });

  it.each([
    ['the host has not asked', [1, 2]],
    ['only the host asked', [0]],
  ])('not when %s', (_, asked) => {
    expect(hostMayStart(after([0, 1, 2], agreeing(...asked)))).toBe(false);
  });

  it('once begun, nothing more counts', () => {
    const s = after([0, 1, 2], agreeing(0, 1), (x) => begin(x, [0, 1]));
    expect(s.begun).toEqual([0, 1]);
    expect(agree(s, 2)).toBe(s);
    expect(arrive(s, 3)).toBe(s);
    expect(possible(s)).toBe(false);
    expect(begin(s, [0, 1, 2]).begun).toEqual([0, 1]);
  });
});

describe('the next order of play', () => {
  it.each([
    ['two: the second moves first', [0, 1], [0, 1], [1, 0]],
    ['two, the other way round', [1, 0], [0, 1], [0, 1]],
    ['three: every team moves up one', [0, 1, 2], [0, 1, 2], [1, 2, 0]],
    ['four', [0, 1, 2, 3], [0, 1, 2, 3], [1, 2, 3, 0]],
    ['three, the second gone', [0, 1, 2], [0, 2], [2, 0]],
    ['three, the first gone', [0, 1, 2], [1, 2], [1, 2]],
    ['a newcomer comes in before the last first mover', [0, 1], [0, 1, 2], [1, 2, 0]],
    ['a newcomer without the last first mover goes last', [2, 0, 1], [0, 1, 3], [0, 1, 3]],
  ])('%s: %j with %j plays %j', (_, order, seats, next) => {
    expect(nextOrder(order, seats)).toEqual(next);
  });

  it('the team that moved first moves last, every time: after as many rematches as teams the first order is back', () => {
    let order = [0, 1, 2, 3];
    const firsts: number[] = [];
    for (let i = 0; i < 4; i++) {
      const next = nextOrder(order, [0, 1, 2, 3]);
      expect(next.at(-1)).toBe(order[0]);
      firsts.push(next[0]);
      order = next;
    }
    expect(firsts).toEqual([1, 2, 3, 0]);
    expect(order).toEqual([0, 1, 2, 3]);
  });
});

describe('the next seed', () => {
  it('is drawn like any seed of the armory settings', () => {
    expect(nextSeed(7, () => 0.5)).toBe(500_000_000);
  });

  it('is never the last match’s, even when the draw keeps giving it', () => {
    const draws = [0.000000007, 0.25];
    expect(nextSeed(7, () => draws.shift()!)).toBe(250_000_000);
    const seed = nextSeed(7, () => 0.000000007);
    expect(seed).not.toBe(7);
    expect(Number.isInteger(seed)).toBe(true);
  });
});
