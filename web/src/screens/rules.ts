// How to Play, second page: the rules that decide matches and are not obvious, each with a
// small picture from the asset pack.
import { assetUrl, weaponList, type Weapon } from '../assets';
import { $ } from '../dom';
import type { Screen } from './router';

/** The weapons the current pushes (the catalogue's wind-borne rows). */
export const WIND_WEAPONS: readonly string[] = ['torpedo', 'jelly', 'bubbles'];

/** "Ink Torpedo, Jelly Cluster and Bubble Barrage": the names the catalogue gives them. */
export function windWeaponText(weapons: readonly Pick<Weapon, 'id' | 'name'>[]): string {
  const names = WIND_WEAPONS.map((id) => weapons.find((w) => w.id === id)?.name ?? id);
  return names.length > 1 ? names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1] : names.join('');
}

export const rulesScreen: Screen = {
  section: 'rules',
  ready() {
    for (const img of document.querySelectorAll<HTMLImageElement>('#rules img[data-asset]')) {
      img.src = assetUrl(img.dataset.asset ?? '');
    }
    $('windWeapons').textContent = windWeaponText(weaponList);
  },
};
