import { describe, expect, it } from 'vitest';
import { heardCount, Resume, retryDelayMs } from '../src/resume';

describe('connecting again', () => {
  it('waits 0.5, 1, 2, 4, 8 s and then 8 s each time', () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(retryDelayMs)).toEqual([500, 1000, 2000, 4000, 8000, 8000, 8000]);
  });
});

/** Two pages' resume records joined by a link the test cuts and mends. */
function pair() {
  const wire = { up: true, toA: [] as string[], toB: [] as string[] };
  const engines = { a: [] as string[], b: [] as string[] };
  const a: Resume = new Resume((t) => wire.up && wire.toB.push(t));
  const b: Resume = new Resume((t) => wire.up && wire.toA.push(t));
  const deliver = (to: string[], r: Resume, engine: string[], other: Resume) => {
    for (const t of to.splice(0)) {
      if (t.startsWith('{"k":"resume"')) other.answered(heardCount(JSON.parse(t) as Record<string, unknown>) ?? 0);
      else if (r.hear()) engine.push(t);
    }
  };
  return {
    a,
    b,
    wire,
    engines,
    flush() {
      deliver(wire.toA, a, engines.a, a);
      deliver(wire.toB, b, engines.b, b);
    },
  };
}

describe('resending by counts', () => {
  it('each side hears every text of the other once and in order, however the link broke', () => {
    const p = pair();
    p.a.say('a0');
    p.b.say('b0');
    p.flush();
    p.a.say('a1');
    // Cut with a1 still on the wire and texts said while it is down on both sides.
    p.wire.up = false;
    p.wire.toB.length = 0;
    p.a.say('a2');
    p.b.say('b1');
    p.wire.up = true;
    p.a.rejoined();
    p.b.rejoined();
    // Each side's texts in the meantime wait for the other's answer.
    p.a.say('a3');
    p.flush();
    p.flush();
    p.b.say('b2');
    p.flush();
    expect(p.engines.b).toEqual(['a0', 'a1', 'a2', 'a3']);
    expect(p.engines.a).toEqual(['b0', 'b1', 'b2']);
    expect([p.a.got, p.b.got]).toEqual([3, 4]);
  });

  it('a count beyond what was said, or none at all, resends nothing', () => {
    const out: string[] = [];
    const r = new Resume((t) => out.push(t));
    r.say('x');
    r.answered(5);
    expect(out).toEqual(['x']);
    expect([{ got: -1 }, { got: 1.5 }, { got: '2' }, {}].map(heardCount)).toEqual([null, null, null, null]);
    expect(heardCount({ got: 0 })).toBe(0);
  });
});
