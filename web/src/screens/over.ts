// The end screen, shown over the battle, which keeps running behind it until
// the player chooses.
import { playSfx } from '../audio';
import { $ } from '../dom';
import { keepBattle } from '../recentBattles';
import type { Recorder } from '../replay';
import { state } from '../state';
import { provide, shell, show, type Screen } from './router';

/** The replay being saved from this end screen, until it is saved or the screen is left. */
let saving: AbortController | null = null;

function stopSaving(): void {
  saving?.abort();
  saving = null;
}

export const overScreen: Screen = { section: 'over', overlay: true, holdsFocus: true, leave: stopSaving };

/** Saves the battle just recorded; its button is off until the file is made. */
async function save(recording: Recorder, note: HTMLElement, button: HTMLButtonElement): Promise<void> {
  stopSaving();
  const job = new AbortController();
  saving = job;
  button.disabled = true;
  try {
    await shell.saveReplay(recording.replay(), note, job.signal);
  } catch {
    if (!job.signal.aborted) note.textContent = 'The replay could not be saved.';
  } finally {
    if (saving === job) saving = null;
    button.disabled = false;
  }
}

/**
 * Shows the end screen with one button per (label, action) pair, then "Watch replay" and
 * "Save replay" for the battle just recorded, and a last "Main Menu". `personal` is the
 * player's own line beside the title ("You win"), none on a page without a team of its own.
 */
export function showOver(title: string, subtitle: string, buttons: [string, () => void][], personal = ''): void {
  stopSaving();
  $('overTitle').textContent = title;
  const mine = $('overYou');
  mine.textContent = personal;
  mine.hidden = personal === '';
  $('overSub').textContent = subtitle;
  const note = $('overNote');
  note.textContent = '';
  const row = $('overBtns');
  row.replaceChildren();
  const recording = state.recording;
  // Every battle with a replay is kept as it ends, for the Replays screen's recent battles.
  if (recording) void keepBattle(recording);
  const replayButtons: [string, (b: HTMLButtonElement) => void][] = recording?.texts.length
    ? [
        ['Watch replay', () => shell.watchReplay(recording.replay())],
        ['Save replay', (b) => void save(recording, note, b)],
      ]
    : [];
  for (const [label, action] of [
    ...buttons,
    ...replayButtons,
    ['Main Menu', () => shell.backToMenu()] as [string, () => void],
  ]) {
    const b = document.createElement('button');
    b.className = 'big';
    b.textContent = label;
    b.addEventListener('click', () => {
      playSfx('select');
      action(b);
    });
    row.append(b);
  }
  $('hud').hidden = true;
  $('weapons').hidden = true;
  show('over');
}

provide({ showOver });
