import { describe, expect, it } from 'vitest';
import { Armory, autoLoadout, buyable } from '../src/armory';
import type { Weapon } from '../src/assets';
import weapons from './fixtures/weapons.json';

const catalogue = weapons as Weapon[];
const costOf = (id: string): number => catalogue.find((w) => w.id === id)!.cost;

/** A fixed sequence of draws in [0, 1), repeated. */
function draws(...values: number[]): () => number {
  let i = 0;
  return () => values[i++ % values.length];
}

describe('autoLoadout', () => {
  it.each([
    [60, 3, 30],
    [100, 5, 50],
    [150, 6, 90],
    [0, 2, -20],
    [400, 6, 340],
  ])('budget %i gives %i units and %i points for weapons', (budget, size, left) => {
    for (let run = 0; run < 50; run++) {
      const lo = autoLoadout(budget, catalogue, Math.random);
      expect(lo.size).toBe(size);
      let spent = 0;
      for (const [id, n] of Object.entries(lo.ammo ?? {})) {
        expect(costOf(id)).toBeGreaterThan(0);
        expect(n).toBeGreaterThan(0);
        spent += n * costOf(id);
      }
      expect(spent).toBeLessThanOrEqual(Math.max(0, left));
    }
  });

  it('buys only what the remaining points cover, drawing uniformly among buyable weapons', () => {
    const pool = buyable(catalogue);
    const pick = (id: string): number => (pool.findIndex((w) => w.id === id) + 0.5) / pool.length;
    // 60 points: 3 units, 30 left. nuke (30) fits exactly, then nothing is left.
    expect(autoLoadout(60, catalogue, draws(pick('nuke')))).toEqual({ size: 3, ammo: { nuke: 1 } });
    // 100 points: 50 left. kraken 20, kraken 20, then nuke 30 is refused, coral 4, coral 4, coral ... until 40 draws.
    const lo = autoLoadout(100, catalogue, draws(pick('kraken'), pick('kraken'), pick('nuke'), pick('coral')));
    expect(lo.size).toBe(5);
    expect(lo.ammo).toEqual({ kraken: 2, coral: 2 });
  });

  it('stops after 40 draws even when points remain', () => {
    const pool = buyable(catalogue);
    const nuke = (pool.findIndex((w) => w.id === 'nuke') + 0.5) / pool.length;
    // 150 points leaves 90: nukes cost 30, so three fit; a draw that never fits leaves points unspent.
    expect(autoLoadout(150, catalogue, draws(nuke))).toEqual({ size: 6, ammo: { nuke: 3 } });
    const none = autoLoadout(60, [{ id: 'x', name: 'X', icon: '', cost: 99, desc: '' }], Math.random);
    expect(none).toEqual({ size: 3, ammo: {} });
  });
});

describe('armory arithmetic', () => {
  it('starts with four squids, no weapons, and only weapons that cost points', () => {
    const a = new Armory(100, catalogue);
    expect(a.size).toBe(4);
    expect(a.spent()).toBe(40);
    expect(a.pointsLeft()).toBe(60);
    expect(a.weapons.map((w) => w.id)).not.toContain('torpedo');
    expect(a.weapons.map((w) => w.id)).not.toContain('skip');
    expect(a.weapons).toHaveLength(13);
  });

  it('shrinks the opening squad to fit a small budget, never below one', () => {
    expect(new Armory(25, catalogue).size).toBe(2);
    expect(new Armory(0, catalogue).size).toBe(1);
  });

  it('counts squids at 10 and weapons at their cost', () => {
    const a = new Armory(100, catalogue);
    expect(a.stepWeapon('nuke', 1)).toBe(true);
    expect(a.stepWeapon('jelly', 1)).toBe(true);
    expect(a.stepSize(1)).toBe(true);
    expect(a.spent()).toBe(50 + 30 + 6);
    expect(a.pointsLeft()).toBe(14);
  });

  // Four squids cost 40; the eel costs 12.
  it.each([
    ['a fifth squid over the budget', (a: Armory) => a.stepSize(1), 49, false],
    ['a fifth squid exactly fitting', (a: Armory) => a.stepSize(1), 50, true],
    ['an eel over the budget', (a: Armory) => a.stepWeapon('eel', 1), 51, false],
    ['an eel exactly fitting', (a: Armory) => a.stepWeapon('eel', 1), 52, true],
    ['selling an eel not owned', (a: Armory) => a.stepWeapon('eel', -1), 100, false],
    ['buying a free weapon', (a: Armory) => a.stepWeapon('torpedo', 1), 100, false],
    ['buying an unknown weapon', (a: Armory) => a.stepWeapon('laser', 1), 100, false],
    ['dropping a squid', (a: Armory) => a.stepSize(-1), 40, true],
  ])('%s (budget %i): accepted %s', (_name, act, budget, accepted) => {
    const a = new Armory(budget, catalogue);
    expect(a.size).toBe(4);
    const before = a.spent();
    expect(act(a)).toBe(accepted);
    if (accepted) expect(a.spent()).not.toBe(before);
    else expect(a.spent()).toBe(before);
    expect(a.spent()).toBeLessThanOrEqual(budget);
  });

  it('squad size stays between 1 and 8', () => {
    const a = new Armory(150, catalogue);
    let grown = 0;
    while (a.stepSize(1)) grown++;
    expect(a.size).toBe(8);
    expect(grown).toBe(4);
    while (a.stepSize(-1));
    expect(a.size).toBe(1);
    expect(a.stepSize(-1)).toBe(false);
  });

  it('a weapon bought and sold again stays in the loadout with count 0', () => {
    const a = new Armory(100, catalogue);
    a.stepWeapon('mine', 1);
    a.stepWeapon('mine', -1);
    expect(a.loadout()).toEqual({ size: 4, ammo: { mine: 0 } });
  });
});

describe('what the team can afford', () => {
  it('an item the points left cannot cover is unaffordable, and buying it is refused', () => {
    const shop = new Armory(60, catalogue); // 4 squids: 40 spent, 20 left
    const cheap = buyable(catalogue).filter((w) => w.cost <= 20);
    const dear = buyable(catalogue).filter((w) => w.cost > 20);
    expect(cheap.length).toBeGreaterThan(0);
    expect(dear.length).toBeGreaterThan(0);
    for (const w of cheap) expect(shop.affordable(w.id)).toBe(true);
    for (const w of dear) {
      expect(shop.affordable(w.id)).toBe(false);
      expect(shop.stepWeapon(w.id, 1)).toBe(false);
    }
    expect(shop.affordable('squid')).toBe(true);
  });

  it('spending the points makes everything unaffordable; selling makes room again', () => {
    const shop = new Armory(60, catalogue);
    expect(shop.stepSize(1)).toBe(true);
    expect(shop.stepSize(1)).toBe(true); // 6 squids: nothing left
    expect(shop.pointsLeft()).toBe(0);
    expect(buyable(catalogue).some((w) => shop.affordable(w.id))).toBe(false);
    expect(shop.affordable('squid')).toBe(false);
    expect(shop.stepSize(-1)).toBe(true);
    expect(shop.affordable('squid')).toBe(true);
    expect(shop.affordable('mine')).toBe(costOf('mine') <= 10);
  });

  it('a full squad of eight cannot grow, whatever the budget', () => {
    const shop = new Armory(1000, catalogue);
    for (let n = shop.size; n < 8; n++) expect(shop.stepSize(1)).toBe(true);
    expect(shop.affordable('squid')).toBe(false);
  });

  it('an id that is not for sale is never affordable', () => {
    expect(new Armory(1000, catalogue).affordable('torpedo')).toBe(false);
  });
});
