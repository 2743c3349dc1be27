import { describe, expect, it } from 'vitest';
import { turnAt, turnUnit } from '../src/screens/replay';

describe('the replay screen', () => {
  it.each([
    ['a turn banner from a mirrored team', 'Squidney (Opponent): your move', 'Squidney'],
    ['a computer team', 'Ink Floyd (CPU): your move', 'Ink Floyd'],
    ['a local player', 'Inky: your move', 'Inky'],
    ['a name with brackets of its own', 'Bob (Jr) (Opponent): your move', 'Bob (Jr)'],
    ['any other banner is left alone', 'Fuse: 3 seconds', null],
    ['placing', 'Inky: placing', null],
  ])('the unit of a turn banner: %s', (_what, text, unit) => {
    expect(turnUnit(text)).toBe(unit);
  });

  it.each([
    // x, bar from 100 to 500 (width 400), turns → the turn under x
    [100, 10, 1],
    [139.9, 10, 1],
    [140, 10, 2],
    [499, 10, 10],
    [500, 10, 10],
    [40, 10, 1], // dragged off the left end
    [900, 10, 10], // and off the right
    [300, 1, 1],
    [300, 0, 1],
  ])('the progress bar at x = %d of %d turns is turn %d', (x, turns, turn) => {
    expect(turnAt(x, 100, 400, turns)).toBe(turn);
  });
});
