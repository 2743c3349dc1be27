import { afterEach, describe, expect, it, vi } from 'vitest';
import { Resume, resumeAsk, retryDelayMs, SEND_PACE } from '../src/resume';
import { tagText, untagged } from '../src/watch';

describe('connecting again', () => {
  it('waits 0.5, 1, 2, 4, 8 s and then 8 s each time', () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(retryDelayMs)).toEqual([500, 1000, 2000, 4000, 8000, 8000, 8000]);
  });
});

/**
 * The pages of a room of `seats` seats, each with its resume record, joined by a relay that
 * gives every text to every other page in the order it was said; the test cuts a page off
 * and mends it. Each page's engine list holds the engine texts it was handed.
 */
function room(seats: number) {
  const up = new Array<boolean>(seats).fill(true);
  const inbox: string[][] = Array.from({ length: seats }, () => []);
  const engines: string[][] = Array.from({ length: seats }, () => []);
  const pages: Resume[] = Array.from(
    { length: seats },
    (_, seat) =>
      new Resume(
        (t) => {
          if (!up[seat]) return;
          for (let to = 0; to < seats; to++) if (to !== seat && up[to]) inbox[to].push(t);
        },
        (t, n) => tagText(t, seat, n),
        seat,
        seats,
      ),
  );
  const deliver = (seat: number) => {
    for (const t of inbox[seat].splice(0)) {
      const ask = t.startsWith('{"k":"resume"') ? resumeAsk(JSON.parse(t) as Record<string, unknown>) : null;
      if (ask) pages[seat].answered(ask.seat, ask.got);
      else if (pages[seat].hear(t)) engines[seat].push(untagged(t));
    }
  };
  return {
    pages,
    engines,
    cut: (seat: number) => {
      up[seat] = false;
      inbox[seat].length = 0;
    },
    mend: (seat: number) => (up[seat] = true),
    /** Each page in turn takes what has arrived, in the order given, until nothing moves. */
    flush(order: number[] = pages.map((_, i) => i)) {
      while (inbox.some((box) => box.length > 0)) for (const seat of order) deliver(seat);
    },
  };
}

describe('resending by counts', () => {
  it('each side hears every text of the other once and in order, however the link broke', () => {
    const p = room(2);
    const [a, b] = p.pages;
    a.say('{"t":"a0"}');
    b.say('{"t":"b0"}');
    p.flush();
    a.say('{"t":"a1"}');
    // Cut with a1 still on the wire and texts said while it is down on both sides.
    p.cut(1);
    a.say('{"t":"a2"}');
    b.say('{"t":"b1"}');
    p.mend(1);
    a.rejoined();
    b.rejoined();
    // Each side's texts in the meantime wait for the other's answer.
    a.say('{"t":"a3"}');
    p.flush();
    b.say('{"t":"b2"}');
    p.flush();
    expect(p.engines[1]).toEqual(['{"t":"a0"}', '{"t":"a1"}', '{"t":"a2"}', '{"t":"a3"}']);
    expect(p.engines[0]).toEqual(['{"t":"b0"}', '{"t":"b1"}', '{"t":"b2"}']);
    expect([a.got, b.got]).toEqual([
      [0, 3],
      [4, 0],
    ]);
  });

  it.each([
    ['the first seat', [0, 1, 2]],
    ['the second seat', [1, 0, 2]],
  ])(
    'three seats: a page cut off over two turns of two seats hears them again in the order they were played (%s answers first)',
    (_, order) => {
      const p = room(3);
      const [a, b, c] = p.pages;
      a.say('{"t":"a0"}');
      p.flush();
      p.cut(2);
      // Seat 0 plays its turn and hands over; seat 1 plays, having heard it.
      a.say('{"t":"a1"}');
      a.say('{"t":"a2"}');
      p.flush();
      b.say('{"t":"b0"}');
      b.say('{"t":"b1"}');
      p.flush();
      p.mend(2);
      for (const page of [c, a, b]) page.rejoined();
      p.flush(order);
      expect(p.engines[2]).toEqual(['{"t":"a0"}', '{"t":"a1"}', '{"t":"a2"}', '{"t":"b0"}', '{"t":"b1"}']);
      expect(p.engines[0]).toEqual(['{"t":"b0"}', '{"t":"b1"}']);
      expect(p.engines[1]).toEqual(['{"t":"a0"}', '{"t":"a1"}', '{"t":"a2"}']);
      expect(c.counts()).toEqual([3, 2, 0]);
      // Back in step: the next text of any seat reaches every other page once.
      c.say('{"t":"c0"}');
      p.flush();
      expect([p.engines[0].at(-1), p.engines[1].at(-1)]).toEqual(['{"t":"c0"}', '{"t":"c0"}']);
    },
  );

  it.each([
    ['its next text', tagText('{"t":1}', 1, 1), true],
    ['a text heard before', tagText('{"t":0}', 1, 0), false],
    ['a text whose forerunner is missing', tagText('{"t":2}', 1, 2), false],
    ['its own text come back', tagText('{"t":0}', 0, 0), false],
    ['a seat the match has not', tagText('{"t":0}', 3, 0), false],
    ['a text without seat and number', '{"t":9}', true],
  ])('a page of seat 0 takes %s: %s', (_, t, taken) => {
    const r = new Resume(() => {}, undefined, 0, 3);
    expect(r.hear(tagText('{"t":0}', 1, 0))).toBe(true);
    expect(r.hear(t)).toBe(taken);
  });

  it('a count beyond what was said, or none at all, resends nothing', () => {
    const out: string[] = [];
    const r = new Resume((t) => out.push(t));
    r.say('x');
    r.answered(1, [5, 0]);
    expect(out).toEqual(['x']);
    expect(
      [
        { seat: 1, got: -1 },
        { seat: 1, got: [1.5, 0] },
        { seat: 1, got: ['2', 0] },
        { seat: 1, got: [0] },
        { seat: 2, got: [0, 0] },
        { got: [0, 0] },
        {},
      ].map(resumeAsk),
    ).toEqual([null, null, null, null, null, null, null]);
    expect(resumeAsk({ seat: 1, got: [0, 3] })).toEqual({ seat: 1, got: [0, 3] });
  });
});

describe('the pace of what a page sends', () => {
  afterEach(() => vi.useRealTimers());

  /** A page whose texts are timed as they go out. */
  function timed() {
    vi.useFakeTimers();
    const out: [number, string][] = [];
    const start = Date.now();
    const r = new Resume(
      (t) => out.push([Date.now() - start, t]),
      (t, n) => tagText(t, 0, n),
      0,
      2,
    );
    return { r, out };
  }

  it('a resend of a long drop goes out in order, never faster than the relay lets a member send', async () => {
    const { r, out } = timed();
    r.rejoined();
    // A thousand texts said while the link was down, as after a long drop in a busy match.
    for (let i = 0; i < 1000; i++) r.say(`{"t":${i}}`);
    r.answered(1, [0, 0]);
    // Said while the resend is still going: after it, never before.
    r.say('{"t":"late"}');
    await vi.advanceTimersByTimeAsync(20_000);
    const texts = out.map(([, t]) => t).filter((t) => !t.startsWith('{"k":"resume"'));
    expect(texts.map(untagged)).toEqual([...Array.from({ length: 1000 }, (_, i) => `{"t":${i}}`), '{"t":"late"}']);
    // In any one second, at most the burst plus a second's pace: well under the relay's 200.
    for (const [at] of out) {
      const inSecond = out.filter(([t]) => t >= at && t < at + 1000).length;
      expect(inSecond).toBeLessThanOrEqual(SEND_PACE.burst + SEND_PACE.perSecond);
    }
    expect(SEND_PACE.burst + SEND_PACE.perSecond).toBeLessThan(300);
    // And it ends in about (1001 - burst) / pace seconds, not later.
    expect(out.at(-1)![0]).toBeLessThanOrEqual(((1001 - SEND_PACE.burst) / SEND_PACE.perSecond) * 1000 + 200);
  });

  it('a page saying little sends each text at once', () => {
    const { r, out } = timed();
    for (let i = 0; i < 20; i++) r.say(`{"t":${i}}`);
    expect(out).toHaveLength(20);
    expect(r.held).toBe(0);
  });

  it('a drop during a paced resend: what still waited is dropped, the next exchange sends it again', async () => {
    const { r, out } = timed();
    for (let i = 0; i < 300; i++) r.say(`{"t":${i}}`);
    expect(r.held).toBe(300 - SEND_PACE.burst);
    r.rejoined();
    // Only the question waits for its turn: the rest goes again with the answer.
    expect(r.held).toBe(1);
    await vi.advanceTimersByTimeAsync(SEND_PACE.stepMs);
    expect(r.held).toBe(0);
    expect(out.at(-1)![1]).toMatch(/^\{"k":"resume"/);
    r.answered(1, [SEND_PACE.burst, 0]);
    await vi.advanceTimersByTimeAsync(10_000);
    const resent = out.slice(SEND_PACE.burst + 1).map(([, t]) => untagged(t));
    expect(resent).toEqual(Array.from({ length: 300 - SEND_PACE.burst }, (_, i) => `{"t":${i + SEND_PACE.burst}}`));
  });

  it('stopped, nothing more goes out', async () => {
    const { r, out } = timed();
    for (let i = 0; i < 200; i++) r.say(`{"t":${i}}`);
    r.stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(out).toHaveLength(SEND_PACE.burst);
  });
});
