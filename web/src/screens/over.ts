// The end screen, shown over the battle, which keeps running behind it until
// the player chooses.
import { playSfx } from '../audio';
import { $ } from '../dom';
import { backToMenu } from './menu';
import { show, type Screen } from './router';

export const overScreen: Screen = { section: 'over', overlay: true };

/** Shows the end screen with one button per (label, action) pair and a last "Main Menu". */
export function showOver(title: string, subtitle: string, buttons: [string, () => void][]): void {
  $('overTitle').textContent = title;
  $('overSub').textContent = subtitle;
  const row = $('overBtns');
  row.replaceChildren();
  for (const [label, action] of [...buttons, ['Main Menu', backToMenu] as [string, () => void]]) {
    const b = document.createElement('button');
    b.className = 'big';
    b.textContent = label;
    b.addEventListener('click', () => {
      playSfx('select');
      action();
    });
    row.append(b);
  }
  $('hud').hidden = true;
  $('weapons').hidden = true;
  show('over');
}
