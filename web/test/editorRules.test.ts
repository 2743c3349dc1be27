import { describe, expect, it } from 'vitest';
import {
  CLASSIC_HINT,
  MAX_STROKES,
  nextStroke,
  seedFromField,
  strokeCountText,
  styleHint,
  worldPoint,
  type Stroke,
} from '../src/editorRules';

describe('the seed field', () => {
  it.each([
    ['12345', 12345],
    ['3000000000', 1294967296],
    ['-77', 77],
    ['12.9', 12],
    ['-12.9', 12],
    ['4294967308', 12],
    ['2147483648', 2147483648],
    ['1e3', 1000],
    ['', 0],
    ['abc', 0],
    ['Infinity', 0],
    [' 42 ', 42],
  ])('%j gives the seed %i', (typed, seed) => {
    expect(seedFromField(typed)).toBe(seed);
  });
});

describe('where the pointer lands', () => {
  // The 1400 x 650 canvas shown at half size, 100 px in and 50 px down the page.
  const box = { left: 100, top: 50, width: 700, height: 325 };
  it.each([
    [100, 50, 0, 0],
    [800, 375, 2800, 1300],
    [450, 212.5, 1400, 650],
    [100.125, 50.125, 1, 1], // 0.5 cells: halves round upwards
    [100.12, 50.12, 0, 0],
    [90, 40, -40, -40],
  ])('(%d, %d) on screen is cell (%d, %d)', (cx, cy, x, y) => {
    expect(worldPoint(cx, cy, box)).toEqual([x, y]);
  });
});

describe('brush strokes', () => {
  const last: Stroke = [1000, 500, 30, 1];
  it.each([
    ['the first stroke of a drag', 1000, 500, null, 0, [1000, 500, 30, 1]],
    ['closer than a third of the brush', 1009, 500, last, 1, null],
    ['just under a third diagonally', 1007, 507, last, 1, null],
    ['exactly a third away', 1010, 500, last, 1, [1010, 500, 30, 1]],
    ['further away', 1006, 508, last, 1, [1006, 508, 30, 1]],
    ['at the cap', 2000, 900, null, MAX_STROKES, null],
    ['one below the cap', 2000, 900, null, MAX_STROKES - 1, [2000, 900, 30, 1]],
  ] as const)('%s', (_, x, y, prev, count, want) => {
    expect(nextStroke(x, y, 30, true, prev, count)).toEqual(want);
  });

  it('erasing records mode 0 with the brush of the moment', () => {
    expect(nextStroke(5, 6, 70, false, null, 0)).toEqual([5, 6, 70, 0]);
  });

  it('a quick drag records strokes a third of the brush apart, and stops at 1000', () => {
    const strokes: Stroke[] = [];
    let prev: Stroke | null = null;
    for (let step = 0; step < 40000; step++) {
      const s = nextStroke(step % 2800, 300 + Math.floor(step / 2800) * 40, 30, true, prev, strokes.length);
      if (s) {
        strokes.push(s);
        prev = s;
      }
    }
    expect(strokes).toHaveLength(MAX_STROKES);
    for (let i = 1; i < strokes.length; i++) {
      const [a, b] = [strokes[i - 1], strokes[i]];
      expect(Math.hypot(a[0] - b[0], a[1] - b[1])).toBeGreaterThanOrEqual(10);
    }
    expect(strokeCountText(strokes.length)).toBe('1000/1000 strokes');
  });

  it('counts and hints', () => {
    expect(strokeCountText(12)).toBe('12/1000 strokes');
    expect(styleHint('classic')).toBe(CLASSIC_HINT);
    expect(CLASSIC_HINT).toBe('Classic ignores roughness, caves and platforms.');
    expect(styleHint('islands')).toBe('');
  });
});
