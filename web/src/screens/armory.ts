// The armory screen: one side's shopping, shown once per human player before
// a battle with a budget.
import { assetUrl, weaponList } from '../assets';
import { Armory, type Loadout, type Side } from '../armory';
import { playMusic, playSfx } from '../audio';
import { $ } from '../dom';
import { provide, show, type Screen } from './router';

export const armoryScreen: Screen = { section: 'armory' };

/** Shows the armory for one side and resolves with its loadout when the player is ready. */
export function openArmory(side: Side, budget: number): Promise<Loadout> {
  const shop = new Armory(budget, weaponList);
  const title = $('arTitle');
  title.textContent = 'Armory: ' + side.name;
  title.style.color = side.color;
  $<HTMLImageElement>('arSquid').src = assetUrl(side.kind === 'squid' ? 'squid' : 'lobster');

  const counts = new Map<string, HTMLElement>();
  const rows = new Map<string, HTMLElement>();
  // What the team cannot afford looks and acts disabled; what it holds can still be sold.
  const update = (): void => {
    $('arPoints').textContent = String(shop.pointsLeft());
    $('arSize').textContent = String(shop.size);
    for (const [id, el] of counts) el.textContent = String(shop.count(id));
    for (const [id, row] of rows) {
      const can = shop.affordable(id);
      row.classList.toggle('unaffordable', !can);
      row.querySelector<HTMLButtonElement>('.plus')!.disabled = !can;
      row.querySelector<HTMLButtonElement>('.minus')!.disabled = shop.count(id) === 0;
    }
    for (const b of document.querySelectorAll<HTMLButtonElement>('#armory .arStep')) {
      b.disabled = b.dataset.step === '1' ? !shop.affordable('squid') : shop.size <= 1;
    }
  };
  // A tap on a row or focus on its buttons shows the weapon's description in the panel.
  const describe = (text: string): void => {
    $('arDesc').textContent = text;
  };
  describe('Tap a weapon to read what it does.');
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
      rows.set(w.id, row);
      row.addEventListener('click', () => describe(`${w.name}: ${w.desc}`));
      row.addEventListener('focusin', () => describe(`${w.name}: ${w.desc}`));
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
      minus.setAttribute('aria-label', `Sell one ${w.name}`);
      minus.addEventListener('click', () => answer(shop.stepWeapon(w.id, -1), false));
      const count = document.createElement('span');
      count.className = 'count';
      counts.set(w.id, count);
      const plus = document.createElement('button');
      plus.textContent = '+';
      plus.className = 'plus';
      plus.setAttribute('aria-label', `Buy one ${w.name}`);
      plus.addEventListener('click', () => answer(shop.stepWeapon(w.id, 1), true));
      row.append(icon, text, minus, count, plus);
      return row;
    }),
  );
  for (const b of document.querySelectorAll<HTMLButtonElement>('#armory .arStep')) {
    const delta = b.dataset.step === '1' ? 1 : -1;
    b.onclick = () => answer(shop.stepSize(delta), delta > 0);
  }
  show('armory');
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

provide({ openArmory });
