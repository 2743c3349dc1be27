import { describe, expect, it } from 'vitest';
import { Fingers, TAP_SLOP } from '../src/touchGestures';

/** Fingers whose calls are written down, rounded to two places. */
function fingers() {
  const calls: (string | number)[][] = [];
  const r = (n: number) => Math.round(n * 100) / 100;
  const f = new Fingers({
    pointer: (x, y, kind) => calls.push(['pointer', r(x), r(y), kind]),
    zoomBy: (k) => calls.push(['zoomBy', r(k)]),
    pan: (dx, dy) => calls.push(['pan', r(dx), r(dy)]),
  });
  return { f, calls };
}

describe('fingers on the battlefield', () => {
  it('a tap presses and lets go where the finger was, when it lifts', () => {
    const { f, calls } = fingers();
    f.press(1, 100, 80);
    expect(calls).toEqual([]);
    f.move(1, 103, 82); // within a tap's wobble
    f.lift(1, 103, 82);
    expect(calls).toEqual([
      ['pointer', 100, 80, 'down'],
      ['pointer', 103, 82, 'up'],
    ]);
  });

  it('one finger dragged further than a tap aims as it goes', () => {
    const { f, calls } = fingers();
    f.press(1, 100, 80);
    f.move(1, 100 + TAP_SLOP + 1, 80);
    f.move(1, 150, 60);
    f.lift(1, 150, 60);
    expect(calls).toEqual([
      ['pointer', 100, 80, 'down'],
      ['pointer', 109, 80, 'move'],
      ['pointer', 150, 60, 'move'],
      ['pointer', 150, 60, 'up'],
    ]);
  });

  it('a pinch zooms by the change of the spread and pans by the move of its middle; the first finger never presses', () => {
    const { f, calls } = fingers();
    f.press(1, 100, 100);
    f.press(2, 200, 100);
    expect(f.pinching).toBe(true);
    f.move(2, 300, 100); // spread 100 → 200, middle 150 → 200
    f.move(1, 100, 140); // both ends now 40 apart vertically: the middle moves down 20
    f.lift(1, 100, 140);
    f.move(2, 320, 100); // one finger left of a pinch moves nothing
    f.lift(2, 320, 100);
    expect(f.pinching).toBe(false);
    expect(calls).toEqual([
      ['zoomBy', 2],
      ['pan', 50, 0],
      ['zoomBy', 1.02],
      ['pan', 0, 20],
    ]);
  });

  it('a second finger after an aiming drag lets the aim go, then only moves the camera', () => {
    const { f, calls } = fingers();
    f.press(1, 100, 100);
    f.move(1, 130, 100);
    f.press(2, 230, 100);
    f.move(2, 230, 130);
    f.lift(2, 230, 130);
    f.lift(1, 130, 100);
    f.press(3, 50, 50);
    f.lift(3, 50, 50);
    expect(calls).toEqual([
      ['pointer', 100, 100, 'down'],
      ['pointer', 130, 100, 'move'],
      ['pointer', 130, 100, 'up'],
      ['zoomBy', 1.04],
      ['pan', 0, 15],
      ['pointer', 50, 50, 'down'],
      ['pointer', 50, 50, 'up'],
    ]);
  });

  it('a finger it never saw pressed changes nothing', () => {
    const { f, calls } = fingers();
    f.move(7, 10, 10);
    f.lift(7, 10, 10);
    expect(calls).toEqual([]);
  });
});
