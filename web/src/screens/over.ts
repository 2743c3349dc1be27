// The end screen, shown over the battle, which keeps running behind it until
// the player chooses.
import { playSfx } from '../audio';
import { $ } from '../dom';
import { state } from '../state';
import { backToMenu } from './menu';
import { saveReplay, watchReplay } from './replay';
import { show, type Screen } from './router';

export const overScreen: Screen = { section: 'over', overlay: true };

/**
 * Shows the end screen with one button per (label, action) pair, then "Watch replay" and
 * "Save replay" for the battle just recorded, and a last "Main Menu".
 */
export function showOver(title: string, subtitle: string, buttons: [string, () => void][]): void {
  $('overTitle').textContent = title;
  $('overSub').textContent = subtitle;
  const note = $('overNote');
  note.textContent = '';
  const row = $('overBtns');
  row.replaceChildren();
  const recording = state.recording;
  const replayButtons: [string, () => void][] = recording?.texts.length
    ? [
        ['Watch replay', () => watchReplay(recording.replay())],
        [
          'Save replay',
          () =>
            void saveReplay(recording.replay(), note).catch(
              () => (note.textContent = 'The replay could not be saved.'),
            ),
        ],
      ]
    : [];
  for (const [label, action] of [...buttons, ...replayButtons, ['Main Menu', backToMenu] as [string, () => void]]) {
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
