// Shopping rules: spending a points budget on squad size and weapons, by hand
// in the armory screen for human players and automatically for computer teams.
import { weaponList, type Weapon } from './assets';

export const UNIT_COST = 10;
export const MIN_SQUAD = 1;
export const MAX_SQUAD = 8;

export interface Loadout {
  size: number;
  ammo?: Record<string, number>;
}

export interface Side {
  name: string;
  color: string;
  kind: string;
}

export function buyable(weapons: readonly Weapon[]): Weapon[] {
  return weapons.filter((w) => w.cost > 0);
}

/** One player's shopping: a squad size and a count per buyable weapon, within the budget. */
export class Armory {
  size = 4;
  ammo: Record<string, number> = {};
  readonly budget: number;
  readonly weapons: Weapon[];

  constructor(budget: number, weapons: readonly Weapon[]) {
    this.budget = budget;
    this.weapons = buyable(weapons);
    while (this.spent() > budget && this.size > MIN_SQUAD) this.size--;
  }

  spent(): number {
    let total = UNIT_COST * this.size;
    for (const w of this.weapons) total += (this.ammo[w.id] ?? 0) * w.cost;
    return total;
  }

  pointsLeft(): number {
    return this.budget - this.spent();
  }

  count(id: string): number {
    return this.ammo[id] ?? 0;
  }

  /** Adds or removes one squad member; false when refused. */
  stepSize(delta: 1 | -1): boolean {
    const next = this.size + delta;
    if (next < MIN_SQUAD || next > MAX_SQUAD) return false;
    if (delta > 0 && this.spent() + UNIT_COST > this.budget) return false;
    this.size = next;
    return true;
  }

  /** Whether one more of this weapon (or, for "squid", one more squad member) fits the points left. */
  affordable(id: string): boolean {
    if (id === 'squid') return this.size < MAX_SQUAD && this.spent() + UNIT_COST <= this.budget;
    const w = this.weapons.find((x) => x.id === id);
    return !!w && this.spent() + w.cost <= this.budget;
  }

  /** Buys or sells one of a weapon; false when refused. */
  stepWeapon(id: string, delta: 1 | -1): boolean {
    const w = this.weapons.find((x) => x.id === id);
    if (!w) return false;
    const next = this.count(id) + delta;
    if (next < 0) return false;
    if (delta > 0 && this.spent() + w.cost > this.budget) return false;
    this.ammo[id] = next;
    return true;
  }

  loadout(): Loadout {
    return { size: this.size, ammo: { ...this.ammo } };
  }
}

/** The computer's shopping: a squad sized to about 45 % of the budget, the rest in random weapons. */
export function autoLoadout(
  budget: number,
  weapons: readonly Weapon[] = weaponList,
  rand: () => number = Math.random,
): Loadout {
  const size = Math.min(6, Math.max(2, Math.floor((budget * 0.45) / 10 + 0.5)));
  let remaining = budget - UNIT_COST * size;
  const ammo: Record<string, number> = {};
  const pool = buyable(weapons);
  for (let n = 0; n < 40 && remaining > 0 && pool.length > 0; n++) {
    const w = pool[Math.floor(rand() * pool.length)];
    if (w.cost <= remaining) {
      ammo[w.id] = (ammo[w.id] ?? 0) + 1;
      remaining -= w.cost;
    }
  }
  return { size, ammo };
}
