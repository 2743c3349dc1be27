// The armory: spending a points budget on squad size and weapons, by hand for
// human players and automatically for computer teams.
import { assetUrl, weaponList, type Weapon } from './assets';
import { playMusic, playSfx } from './audio';
import { showScreen } from './assets';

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

const $ = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;

/** Shows the armory for one side and resolves with its loadout when the player is ready. */
export function openArmory(side: Side, budget: number): Promise<Loadout> {
  const shop = new Armory(budget, weaponList);
  const title = $('arTitle');
  title.textContent = 'Armory: ' + side.name;
  title.style.color = side.color;
  $<HTMLImageElement>('arSquid').src = assetUrl(side.kind === 'squid' ? 'squid' : 'lobster');

  const counts = new Map<string, HTMLElement>();
  const update = (): void => {
    $('arPoints').textContent = String(shop.pointsLeft());
    $('arSize').textContent = String(shop.size);
    for (const [id, el] of counts) el.textContent = String(shop.count(id));
  };
  const answer = (ok: boolean, plus: boolean): void => {
    if (!ok) return;
    playSfx(plus ? 'pickup' : 'select');
    update();
  };

  $('arGrid').replaceChildren(
    ...shop.weapons.map((w) => {
      const row = document.createElement('div');
      row.className = 'arRow';
      row.title = w.desc;
      row.dataset.id = w.id;
      const icon = document.createElement('img');
      icon.src = assetUrl(w.icon);
      icon.alt = '';
      const text = document.createElement('div');
      text.className = 'arText';
      const name = document.createElement('b');
      name.textContent = w.name;
      const cost = document.createElement('span');
      cost.className = 'small';
      cost.textContent = `${w.cost} pts`;
      text.append(name, cost);
      const minus = document.createElement('button');
      minus.textContent = '−';
      minus.className = 'minus';
      minus.addEventListener('click', () => answer(shop.stepWeapon(w.id, -1), false));
      const count = document.createElement('span');
      count.className = 'count';
      counts.set(w.id, count);
      const plus = document.createElement('button');
      plus.textContent = '+';
      plus.className = 'plus';
      plus.addEventListener('click', () => answer(shop.stepWeapon(w.id, 1), true));
      row.append(icon, text, minus, count, plus);
      return row;
    }),
  );
  for (const b of document.querySelectorAll<HTMLButtonElement>('#armory .arStep')) {
    const delta = b.dataset.step === '1' ? 1 : -1;
    b.onclick = () => answer(shop.stepSize(delta), delta > 0);
  }
  showScreen('armory');
  playMusic('music_armory');
  update();
  return new Promise((resolve) => {
    $('arReady').onclick = () => {
      playSfx('select');
      $('arReady').onclick = null;
      resolve(shop.loadout());
    };
  });
}
