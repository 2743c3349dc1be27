import { describe, expect, it } from 'vitest';
import type { HudReport, Weapon } from '../src/assets';
import {
  barPercent,
  cellCount,
  countText,
  timerLow,
  timerText,
  turnOwner,
  weaponLines,
  windWidths,
} from '../src/hudText';

const weapon = (id: string, name: string): Weapon => ({ id, name, icon: 'w_' + id, cost: 0, desc: '' });

describe('timer badge', () => {
  it.each([
    ['turn', 12, '12', false],
    ['turn', 5, '5', true],
    ['turn', 0, '0', true],
    ['retreat', 3, '3', false],
    ['place', 0, '📍', false],
    ['settle', 7, '…', false],
    ['wait', 0, '…', false],
    ['over', 0, '…', false],
  ])('state %s timer %i shows %s (low %s)', (state, timer, text, low) => {
    expect(timerText({ state, timer })).toBe(text);
    expect(timerLow({ state, timer })).toBe(low);
  });
});

describe('weapon button', () => {
  const h = (id: string, name: string, n: number, fuse = 3): Pick<HudReport, 'weapon' | 'ammo' | 'fuse'> => ({
    weapon: weapon(id, name),
    ammo: { [id]: n },
    fuse,
  });
  it.each([
    [h('torpedo', 'Ink Torpedo', -1), ['Ink Torpedo', '∞']],
    [h('jelly', 'Jelly Cluster', 3), ['Jelly Cluster', '×3']],
    [h('nuke', 'Abyssal Bomb', 0), ['Abyssal Bomb', '×0']],
    [h('urchin', 'Urchin Grenade', -1, 3), ['Urchin Grenade', '∞ · fuse 3s']],
    [h('urchin', 'Urchin Grenade', 2, 5), ['Urchin Grenade', '×2 · fuse 5s']],
  ])('%j', (report, lines) => {
    expect(weaponLines(report)).toEqual(lines);
  });

  it.each([
    [-1, '∞', ''],
    [0, '×0', '×0'],
    [7, '×7', '×7'],
  ])('count %i: button %s, cell corner %j', (n, button, cell) => {
    expect(countText(n)).toBe(button);
    expect(cellCount(n)).toBe(cell);
  });
});

describe('current gauge and team bars', () => {
  it.each([
    [-1, [50, 0]],
    [-0.5, [25, 0]],
    [0, [0, 0]],
    [0.4, [0, 20]],
    [1, [0, 50]],
  ])('wind %d fills %j', (wind, widths) => {
    expect(windWidths(wind)).toEqual(widths);
  });

  it.each([
    [300, 400, 75],
    [0, 400, 0],
    [450, 400, 112.5],
    [0, 0, 0],
  ])('hp %i of %i is %d %%', (hp, max, pct) => {
    expect(barPercent(hp, max)).toBe(pct);
  });
});

describe('whose turn it is', () => {
  const NAMES = ['Host Squad', 'Guest Squad', 'Guest Squad 2'];
  const h = (state: string, cur: number) => ({
    state,
    teams: NAMES.map((name, i) => ({ name, color: '#fff', cur: i === cur, hp: 1, max: 1 })),
  });
  it.each([
    // state, current team, this page's own team (-1: a watcher's page) → the line
    ['turn', 1, 1, 'Your turn'],
    ['turn', 0, 1, "Host Squad's turn"],
    ['retreat', 1, 1, 'Your turn'],
    ['place', 2, 0, "Guest Squad 2's turn"],
    ['settle', 0, 0, 'Your turn'],
    ['turn', 0, -1, "Host Squad's turn"],
    ['turn', 2, -1, "Guest Squad 2's turn"],
    ['wait', 0, 0, ''],
    ['over', 1, 1, ''],
    ['turn', -1, 0, ''],
  ])('%s of team %i, own team %i: %j', (state, cur, own, line) => {
    expect(turnOwner(h(state, cur), own)).toBe(line);
  });
});
